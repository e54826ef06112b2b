// Rays traced through the real plug-in at one incidence, as the host traces
// them: one data block per call, well-mixed seeds, on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/LoadedPlugin.h"

namespace tqln::tool {

struct TracedRays {
  std::vector<double> bx, by;  // accepted directions projected on the surface
  std::vector<double> theta;   // their scatter angles from the passed ray, degrees
  long long calls = 0, refused = 0;
};

// `k` is the passed ray; the surface normal is +z. `done`, when given,
// counts the calls made, in steps of a few thousand.
TracedRays TraceThroughPlugin(host::ScatterFn scatter, const std::string& root, const double (&k)[3], long long rays,
                              unsigned threads, std::uint32_t seed, std::atomic<long long>* done = nullptr);

}  // namespace tqln::tool
