#include "tools/tqln7316/Trace.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "tools/tqln7316/TableMixture.h"

namespace tqln::tool {
namespace {

// Progress is published every this many rays, to keep the counter cold.
constexpr long long kProgressStride = 4096;

// The table that the plug-in's own choice picks for this block, and the
// number it formed, found by running the library's frame and choice on a
// copy with the same seed.
void ReplayTableChoice(const double* block, RayRecord& ray) {
  double copy[kDataBlockSlots];
  std::copy(block, block + kDataBlockSlots, copy);
  ray.table = ray.picked = kNoTable;
  CallState call;
  if (!BeginScatterCall(copy, call)) return;
  const Incidence incidence = ClassifyIncidence(call.ray.l, call.ray.m, call.ray.n);
  ChoiceRecorder recorder;
  ray.table = ChooseScatterTable(incidence, call.random, recorder);
  // A NaN incidence forms no number at all.
  if (recorder.steps.number >= 0 && recorder.steps.number < 1e6) ray.picked = static_cast<int>(recorder.steps.number);
}

}  // namespace

TraceRun TraceRays(const TraceSettings& s, ScatterFunction scatter, std::atomic<long long>* done) {
  TraceRun run;
  run.rays.resize(static_cast<std::size_t>(s.rays));
  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  const unsigned threads = std::max(1u, std::min<unsigned>(s.threads, static_cast<unsigned>(std::max(1LL, s.rays))));

  auto work = [&](long long begin, long long end) {
    double block[kDataBlockSlots];
    long long sinceReport = 0;
    for (long long i = begin; i < end; ++i) {
      const double seed = RaySeed(s.seeds, s.seed, static_cast<std::uint64_t>(i));
      FillBlock(block, k, s.normalZ, seed, s.transmission, s.dir);
      RayRecord& ray = run.rays[static_cast<std::size_t>(i)];
      ray.seed = seed;
      ReplayTableChoice(block, ray);
      ray.result = scatter(block);
      ray.direction[0] = block[kSlotDirectionX];
      ray.direction[1] = block[kSlotDirectionY];
      ray.direction[2] = block[kSlotDirectionZ];
      ray.angle = AngleBetween(k, ray.direction);
      if (done != nullptr && ++sinceReport == kProgressStride) {
        done->fetch_add(sinceReport, std::memory_order_relaxed);
        sinceReport = 0;
      }
    }
    if (done != nullptr) done->fetch_add(sinceReport, std::memory_order_relaxed);
  };

  // The first call loads the plug-in's table set; make it here, before the
  // clock starts, so that the rate is that of the calls alone. Its ray is
  // traced again below with its own seed, so nothing changes.
  {
    double block[kDataBlockSlots];
    FillBlock(block, k, 1.0, 0, s.transmission, s.dir);
    scatter(block);
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    const long long begin = s.rays * t / threads, end = s.rays * (t + 1) / threads;
    workers.emplace_back(work, begin, end);
  }
  for (auto& w : workers) w.join();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (const RayRecord& ray : run.rays) {
    if (ray.result == kCallSucceeded) ++run.accepted;
    else if (ray.table == kNoTable) ++run.refusedByChoice;
    else ++run.refusedBySampler;
  }
  return run;
}

}  // namespace tqln::tool
