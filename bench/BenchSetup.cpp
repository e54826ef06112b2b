/*
 * Derives the shared benchmark inputs from table numbers and stream indices, holding no random
 * state between calls. BenchTable goes to the table writer as a callback that builds one table
 * from its number, and rays come from mixed indices. A BlockRing fills its blocks once from the
 * root directory.
 */
#include "bench/BenchSetup.h"

#include <cmath>

#include <stdexcept>

#include "host/DataBlock.h"
#include "host/TableFile.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"

namespace tqln::bench {
namespace {

constexpr double kTopPolarAngle = 30.0;   // p[100], degrees
constexpr double kAzimuthRipple = 4.0;    // degrees; below 360 / (2 pi), so rows stay monotone

host::TableContents BenchTable(int number) {
  host::TableContents table;
  // Number 215 gives 1 + 0.3 + 0.1 = 1.4, hence an exponent of 2.1 below; u = 0 and u = 1 still
  // map to 0 and 30 degrees.
  const double spread = 1.0 + 0.02 * (number % 100) + 0.05 * (number / 100);
  for (int k = 0; k < kPolarQuantileCount; ++k) {
    const double u = k / 100.0;
    table.polar[static_cast<std::size_t>(k)] = kTopPolarAngle * std::pow(u, 1.5 * spread);
  }
  table.scalar = number;
  const double twoPi = 2 * kPi;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const double amplitude = kAzimuthRipple * std::sin(0.1 * (r + number));
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      // The ripple changes by at most 4 * 4 pi / 360 = 0.14 per column, less than the step of 1 in
      // c.
      table.At(r, c) = static_cast<float>(c + amplitude * std::sin(2 * twoPi * c / 360.0));
    }
  }
  return table;
}

// A uniform double in [0, 1) from a well-mixed index.
double Uniform(std::uint64_t index) { return stats::MixedSeed(index) / 4294967296.0; }

}  // namespace

std::string WriteBenchTableSet(const std::string& root) {
  std::string reason;
  if (!host::WriteTableSet(root, BenchTable, reason)) throw std::runtime_error("cannot write the bench tables: " + reason);
  return root;
}

std::vector<RayInput> MakeRays(std::uint64_t stream, double maxIncidence) {
  std::vector<RayInput> rays(kRaysPerThread);
  const double toRad = kRadiansPerDegree;
  for (std::size_t i = 0; i < kRaysPerThread; ++i) {
    // The stream fills the high 32 bits and a ray uses three indices, so one stream spans 3 * 4096
    // = 12288 of them and never reaches the next.
    const std::uint64_t index = (stream << 32) + 3 * i;
    const double theta = maxIncidence * Uniform(index) * toRad;
    const double phi = 360.0 * Uniform(index + 1) * toRad;
    rays[i] = RayInput{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta),
                       static_cast<double>(stats::MixedSeed(index + 2))};
  }
  return rays;
}

BlockRing::BlockRing(const std::string& root) : slots(kBlocksPerThread * kDataBlockSlots) {
  const double alongZ[3] = {0, 0, 1};
  for (std::size_t b = 0; b < kBlocksPerThread; ++b)
    host::FillBlock(slots.data() + b * kDataBlockSlots, alongZ, 1.0, 0, 1.0, root);
}

}  // namespace tqln::bench
