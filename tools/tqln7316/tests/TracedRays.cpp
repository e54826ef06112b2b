/*
 * Traces rays through the plug-in at the default path and checks that the trace counted as many
 * rays as were asked for. TraceWithPlugin gives each worker a sink over one shared vector, where a
 * ray's index, not its time of arrival, picks its slot. Tests with sinks of their own call
 * PluginTraceSettings and TraceThroughPlugin directly.
 */
#include "tools/tqln7316/tests/TracedRays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/platform/Platform.h"

namespace tqln::tool::test {
namespace {

// Every ray, in order: each worker writes only its own range.
class CollectingSink : public RaySink {
 public:
  explicit CollectingSink(std::vector<RayRecord>& rays) : rays_(rays) {}
  void Add(long long index, const RayRecord& ray) override { rays_[static_cast<std::size_t>(index)] = ray; }

 private:
  std::vector<RayRecord>& rays_;
};

}  // namespace

TraceSettings PluginTraceSettings(const std::string& dir, double theta, double phi, long long rays, std::uint32_t seed) {
  TraceSettings s;
  s.dir = dir;
  s.thetaDeg = theta;
  s.phiDeg = phi;
  s.rays = rays;
  s.threads = 4;
  s.seed = seed;
  s.seeds = SeedMode::kRandom;
  return s;
}

void TraceThroughPlugin(const TraceSettings& settings, const std::vector<RaySink*>& sinks) {
  host::LoadedPlugin plugin;
  std::string error;
  EXPECT_TRUE(plugin.Open(DefaultPluginPath(), error)) << error;
  const TraceCounts counts = TraceRays(settings, plugin.scatter(), nullptr, sinks);
  EXPECT_EQ(counts.rays, settings.rays);
}

std::vector<RayRecord> TraceWithPlugin(const std::string& dir, double theta, double phi, long long rays,
                                       std::uint32_t seed) {
  const TraceSettings s = PluginTraceSettings(dir, theta, phi, rays, seed);
  std::vector<RayRecord> records(static_cast<std::size_t>(rays));
  // The copies all refer to `records`, which has its full size beforehand because Add does not
  // grow it.
  std::vector<CollectingSink> sinks(WorkerCount(s), CollectingSink(records));
  TraceThroughPlugin(s, SinksOf(sinks));
  return records;
}

// Rounding can leave the z component just above 1, where acos gives NaN.
double AngleFromAxis(const RayRecord& r) { return std::acos(std::min(1.0, r.direction[2])) * kDegreesPerRadian; }

}  // namespace tqln::tool::test
