// The C call rate that bench/call_rate.py compares the module's with: the
// plug-in called on one thread as a host calls it, one block per thread
// filled once and its ray and seed written before each call, over rays
// spread below 20 degrees of incidence with well-mixed seeds.
//
//   tqln7316_c_call_rate PLUGIN TABLE_ROOT CALLS
//
// Prints the calls per second.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/DataBlock.h"
#include "host/LoadedPlugin.h"
#include "plugin/DataBlock.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"

namespace {

constexpr double kMaxIncidence = 20.0;  // degrees: every call is accepted

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tqln7316_c_call_rate PLUGIN TABLE_ROOT CALLS\n");
    return 2;
  }
  const long long calls = std::atoll(argv[3]);
  tqln::host::LoadedPlugin plugin;
  std::string error;
  if (!plugin.Open(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<double> rays(static_cast<std::size_t>(calls) * 4);
  for (long long i = 0; i < calls; ++i) {
    const double theta = kMaxIncidence * tqln::stats::MixedSeed(3 * i) / 4294967296.0 * tqln::kRadiansPerDegree;
    const double phi = 360.0 * tqln::stats::MixedSeed(3 * i + 1) / 4294967296.0 * tqln::kRadiansPerDegree;
    double* r = &rays[static_cast<std::size_t>(i) * 4];
    r[0] = std::sin(theta) * std::cos(phi);
    r[1] = std::sin(theta) * std::sin(phi);
    r[2] = std::cos(theta);
    r[3] = tqln::stats::MixedSeed(3 * i + 2);
  }
  std::vector<double> out(static_cast<std::size_t>(calls) * 3);
  tqln::host::DataBlock block(argv[2]);
  const auto scatter = plugin.scatter();
  scatter(block.data());  // the table set loads on the first call, not timed
  long long failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < calls; ++i) {
    const double* r = &rays[static_cast<std::size_t>(i) * 4];
    block.slot[tqln::kSlotDirectionX] = r[0];
    block.slot[tqln::kSlotDirectionY] = r[1];
    block.slot[tqln::kSlotDirectionZ] = r[2];
    block.slot[tqln::kSlotSeed] = r[3];
    failed += scatter(block.data()) != 0;
    double* o = &out[static_cast<std::size_t>(i) * 3];
    o[0] = block.slot[tqln::kSlotDirectionX];
    o[1] = block.slot[tqln::kSlotDirectionY];
    o[2] = block.slot[tqln::kSlotDirectionZ];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6g\n", static_cast<double>(calls) / seconds);
  if (failed > 0) std::fprintf(stderr, "%lld calls refused\n", failed);
  return 0;
}
