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

// The settings of such a trace, and the trace itself through the real
// plug-in into sinks of the caller's, one for each of WorkerCount(settings)
// workers, for tests that count the rays as they come.
TraceSettings PluginTraceSettings(const std::string& dir, double theta, double phi, long long rays, std::uint32_t seed);
void TraceThroughPlugin(const TraceSettings& settings, const std::vector<RaySink*>& sinks);

// Scatter angle of a ray from +z, degrees.
double AngleFromAxis(const RayRecord& r);

}  // namespace tqln::tool::test
