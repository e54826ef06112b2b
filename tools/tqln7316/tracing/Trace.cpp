#include "tools/tqln7316/tracing/Trace.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "host/PausePoint.h"
#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {
namespace {

// Progress is published every this many rays, to keep the counter cold.
constexpr long long kProgressStride = 4096;

// What the plug-in's frame makes of the traced ray, the same for every ray
// of a trace: whether it takes the surface, and the incidence's place in the
// grid that its table choice starts from.
struct TracedIncidence {
  bool surfaceTaken = false;
  IncidenceInGrid place{};
};

TracedIncidence FrameOfTrace(const double* block) {
  double copy[kDataBlockSlots];
  std::copy(block, block + kDataBlockSlots, copy);
  TracedIncidence traced;
  CallState call;
  traced.surfaceTaken = BeginScatterCall(copy, call);
  if (traced.surfaceTaken) traced.place = PlaceInGrid(ClassifyIncidence(call.ray.l, call.ray.m, call.ray.n));
  return traced;
}

// The table that the plug-in's own choice picks for a ray of this seed, and
// the number it formed: the library's choice run with the generator seeded
// as the call seeds it.
void ReplayTableChoice(const TracedIncidence& traced, double seed, RayRecord& ray) {
  ray.table = ray.picked = kNoTable;
  if (!traced.surfaceTaken) return;
  HostRandom random;
  random.Seed(SeedFromSlot(seed));
  ChoiceRecorder recorder;
  ray.table = ChooseScatterTable(traced.place, random, recorder);
  // A NaN incidence forms no number at all.
  if (recorder.steps.number >= 0 && recorder.steps.number < 1e6) ray.picked = static_cast<int>(recorder.steps.number);
}

}  // namespace

unsigned WorkerCount(const TraceSettings& s) {
  return std::max(1u, std::min<unsigned>(s.threads, static_cast<unsigned>(std::clamp(s.rays, 1LL, 1LL << 30))));
}

TraceCounts TraceRays(const TraceSettings& s, host::ScatterFn scatter, std::atomic<long long>* done,
                      const std::vector<RaySink*>& sinks) {
  const auto workers = static_cast<long long>(sinks.size());
  if (workers == 0 || s.rays > kMaxTraceRays) throw std::invalid_argument("TraceRays: no sinks or too many rays");
  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  std::vector<TraceCounts> counts(sinks.size());

  auto work = [&](long long w) {
    const long long begin = s.rays * w / workers, end = s.rays * (w + 1) / workers;
    RaySink& sink = *sinks[static_cast<std::size_t>(w)];
    // Counted here and stored once at the end: the workers' records lie side
    // by side, and a count written on every ray would bounce their shared
    // cache line between the cores.
    TraceCounts c;
    // The block is filled once; after each call the slots it wrote are
    // restored, so that every ray starts from the same block.
    double filled[kDataBlockSlots], block[kDataBlockSlots];
    FillBlock(filled, k, s.normalZ, 0, s.transmission, s.dir);
    std::copy(filled, filled + kDataBlockSlots, block);
    const TracedIncidence traced = FrameOfTrace(filled);
    long long sinceReport = 0;
    for (long long i = begin; i < end; ++i) {
      RayRecord ray;
      ray.seed = RaySeed(s.seeds, s.seed, static_cast<std::uint64_t>(i));
      block[kSlotSeed] = ray.seed;
      ReplayTableChoice(traced, ray.seed, ray);
      ray.result = scatter(block);
      ray.direction[0] = block[kSlotDirectionX];
      ray.direction[1] = block[kSlotDirectionY];
      ray.direction[2] = block[kSlotDirectionZ];
      for (int slot : kSlotsTheCallWrites) block[slot] = filled[slot];
      if (ray.result == kCallSucceeded) ++c.accepted;
      else if (ray.table == kNoTable) ++c.refusedByChoice;
      else ++c.refusedBySampler;
      sink.Add(i, ray);
      if (done != nullptr && ++sinceReport == kProgressStride) {
        done->fetch_add(sinceReport, std::memory_order_relaxed);
        sinceReport = 0;
        host::PausePoint("tracing");
      }
    }
    if (done != nullptr) done->fetch_add(sinceReport, std::memory_order_relaxed);
    counts[static_cast<std::size_t>(w)] = c;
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
