#include "tools/tqln7316/analysis/Trace.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/analysis/Workers.h"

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

unsigned WorkerCount(const TraceSettings& s) {
  return std::max(1u, std::min<unsigned>(s.threads, static_cast<unsigned>(std::clamp(s.rays, 1LL, 1LL << 30))));
}

TraceCounts TraceRays(const TraceSettings& s, ScatterFunction scatter, std::atomic<long long>* done,
                      const std::vector<RaySink*>& sinks) {
  const auto workers = static_cast<long long>(sinks.size());
  if (workers == 0 || s.rays > kMaxTraceRays) throw std::invalid_argument("TraceRays: no sinks or too many rays");
  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  std::vector<TraceCounts> counts(sinks.size());

  auto work = [&](long long w) {
    const long long begin = s.rays * w / workers, end = s.rays * (w + 1) / workers;
    RaySink& sink = *sinks[static_cast<std::size_t>(w)];
    TraceCounts& c = counts[static_cast<std::size_t>(w)];
    double block[kDataBlockSlots];
    long long sinceReport = 0;
    for (long long i = begin; i < end; ++i) {
      RayRecord ray;
      ray.seed = RaySeed(s.seeds, s.seed, static_cast<std::uint64_t>(i));
      FillBlock(block, k, s.normalZ, ray.seed, s.transmission, s.dir);
      ReplayTableChoice(block, ray);
      ray.result = scatter(block);
      ray.direction[0] = block[kSlotDirectionX];
      ray.direction[1] = block[kSlotDirectionY];
      ray.direction[2] = block[kSlotDirectionZ];
      if (ray.result == kCallSucceeded) ++c.accepted;
      else if (ray.table == kNoTable) ++c.refusedByChoice;
      else ++c.refusedBySampler;
      sink.Add(i, ray);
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
  RunWorkers(static_cast<unsigned>(workers), [&](unsigned w) { work(w); });

  TraceCounts total;
  total.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  total.rays = s.rays;
  for (const TraceCounts& c : counts) {
    total.accepted += c.accepted;
    total.refusedByChoice += c.refusedByChoice;
    total.refusedBySampler += c.refusedBySampler;
  }
  return total;
}

}  // namespace tqln::tool
