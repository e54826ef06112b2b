// Tracing many rays through the plug-in as the host does, on several
// threads, each call with a data block of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tqln7316/HostBlock.h"
#include "tools/tqln7316/PluginHost.h"

namespace tqln::tool {

struct TraceSettings {
  std::string dir;
  double thetaDeg = 0, phiDeg = 0;
  double normalZ = 1.0;
  double transmission = 1.0;
  long long rays = 0;
  unsigned threads = 1;
  std::uint32_t seed = 0;
  SeedMode seeds = SeedMode::kSequential;
};

struct RayRecord {
  double direction[3];
  double angle;      // scatter angle from the incoming ray, degrees (accepted rays)
  double seed;
  int result;        // what the plug-in returned
  int table;         // the table its choice picked, replayed; -1 for none
  int picked;        // the number the choice formed, a table or not (601, say); -1 when none could be formed
};

struct TraceRun {
  std::vector<RayRecord> rays;
  double seconds = 0;  // wall time of the calls
  long long accepted = 0;
  long long refusedByChoice = 0;   // the incidence or the draw picked no table
  long long refusedBySampler = 0;  // a table was picked, the sampler gave up
};

// `done` counts finished rays for a progress display; may be null.
TraceRun TraceRays(const TraceSettings& settings, ScatterFunction scatter, std::atomic<long long>* done);

}  // namespace tqln::tool
