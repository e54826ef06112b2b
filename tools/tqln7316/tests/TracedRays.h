// Every ray of a trace through the real plug-in, kept in order, for tests
// that check the rays against a closed form of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tqln7316/tracing/Trace.h"

namespace tqln::tool::test {

// Traces `rays` rays at incidence (theta, phi) on four workers with random
// seeds from `seed`.
std::vector<RayRecord> TraceWithPlugin(const std::string& dir, double theta, double phi, long long rays,
                                       std::uint32_t seed = 2024);

// Scatter angle of a ray from +z, degrees.
double AngleFromAxis(const RayRecord& r);

}  // namespace tqln::tool::test
