// Tracing many rays through the plug-in as the host does, on several
// threads, each call with a data block of its own. Nothing is kept of a ray
// but what the caller's sinks take from it, so memory does not grow with the
// number of rays.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "host/LoadedPlugin.h"

namespace tqln::tool {

// The largest number of rays of one trace: 10^9, which keeps every count of
// one worker within 32 bits.
constexpr long long kMaxTraceRays = 1000000000;

struct TraceSettings {
  std::string dir;
  double thetaDeg = 0, phiDeg = 0;
  double normalZ = 1.0;
  double transmission = 1.0;
  long long rays = 0;
  unsigned threads = 1;
  std::uint32_t seed = 0;
  SeedMode seeds = SeedMode::kRandom;
};

// The slots of the data block a call writes: the direction, and the two it
// sets on every call. Every other slot comes back as it went in, so a block
// restored in these is the block the host filled.
constexpr int kSlotsTheCallWrites[] = {kSlotDirectionX, kSlotDirectionY, kSlotDirectionZ, kSlotAlwaysOne,
                                       kSlotTransmission};

struct RayRecord {
  double direction[3];  // slots 4, 5, 6 after the call
  double seed;
  int result;  // what the plug-in returned
  int table;   // the table its choice picked, replayed; -1 for none
  int picked;  // the number the choice formed, a table or not (601, say); -1 when none could be formed
};

// What one worker keeps of the rays it traces, in the order of their index.
class RaySink {
 public:
  virtual ~RaySink() = default;
  virtual void Add(long long index, const RayRecord& ray) = 0;
};

struct TraceCounts {
  double seconds = 0;  // wall time of the calls
  long long rays = 0;
  long long accepted = 0;
  long long refusedByChoice = 0;   // the incidence or the draw picked no table
  long long refusedBySampler = 0;  // a table was picked, the sampler gave up
};

// The number of workers TraceRays uses for these settings; give it one sink
// for each. Worker w traces the rays from rays * w / W up to rays * (w + 1) / W.
unsigned WorkerCount(const TraceSettings& settings);

// `done` counts finished rays for a progress display; may be null.
TraceCounts TraceRays(const TraceSettings& settings, host::ScatterFn scatter, std::atomic<long long>* done,
                      const std::vector<RaySink*>& sinks);

// The sinks of one kind, as TraceRays takes them.
template <class Sink>
std::vector<RaySink*> SinksOf(std::vector<Sink>& sinks) {
  std::vector<RaySink*> pointers;
  for (Sink& sink : sinks) pointers.push_back(&sink);
  return pointers;
}

}  // namespace tqln::tool
