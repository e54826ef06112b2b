#include "tools/tqln7316/tracing/ImportTrace.h"

#include <algorithm>
#include <vector>

#include "host/DataBlock.h"
#include "host/PausePoint.h"
#include "plugin/DataBlock.h"
#include "stats/Statistics.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {
namespace {
// Calls a worker makes between two counts of its progress: one shared
// counter touched on every call would cost the workers more than the count is worth.
constexpr long long kCountedCalls = 4096;
}  // namespace

TracedRays TraceThroughPlugin(host::ScatterFn scatter, const std::string& root, const double (&k)[3], long long rays,
                              unsigned threads, std::uint32_t seed, std::atomic<long long>* done) {
  threads = std::max(1u, threads);
  struct Part {
    TracedRays rays;
  };
  std::vector<Part> parts(threads);
  auto work = [&](unsigned t) {
    TracedRays& r = parts[t].rays;
    const long long begin = rays * t / threads, end = rays * (t + 1) / threads;
    r.bx.reserve(static_cast<std::size_t>(end - begin));
    r.by.reserve(static_cast<std::size_t>(end - begin));
    r.theta.reserve(static_cast<std::size_t>(end - begin));
    double block[kDataBlockSlots];
    for (long long i = begin; i < end; ++i) {
      // Unrelated seeds, as a host passing independent ones gives them.
      const double s = RaySeed(SeedMode::kRandom, seed, static_cast<std::uint64_t>(i));
      host::FillBlock(block, k, 1.0, s, 1.0, root);
      ++r.calls;
      if (done != nullptr && r.calls % kCountedCalls == 0) {
        done->fetch_add(kCountedCalls, std::memory_order_relaxed);
        host::PausePoint("tracing");
      }
      if (scatter(block) != 0) {
        ++r.refused;
        continue;
      }
      const double d[3] = {block[kSlotDirectionX], block[kSlotDirectionY], block[kSlotDirectionZ]};
      r.bx.push_back(d[0]);
      r.by.push_back(d[1]);
      r.theta.push_back(AngleBetween(k, d));
    }
    if (done != nullptr) done->fetch_add(r.calls % kCountedCalls, std::memory_order_relaxed);
  };
  // The first call loads the table set; made before the threads start so
  // that they all find it loaded.
  {
    double block[kDataBlockSlots];
    host::FillBlock(block, k, 1.0, 0, 1.0, root);
    scatter(block);
  }
  RunWorkers(threads, work);
  TracedRays all;
  for (Part& p : parts) {
    all.calls += p.rays.calls;
    all.refused += p.rays.refused;
    all.bx.insert(all.bx.end(), p.rays.bx.begin(), p.rays.bx.end());
    all.by.insert(all.by.end(), p.rays.by.begin(), p.rays.by.end());
    all.theta.insert(all.theta.end(), p.rays.theta.begin(), p.rays.theta.end());
  }
  return all;
}

}  // namespace tqln::tool
