// What every benchmark shares: a table set of realistic shape written once to
// a temporary directory, and incoming rays spread over the incidence grid
// with distinct seeds, as a host tracing many rays would pass them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"

namespace tqln::bench {

// One call's inputs: the incoming direction and the seed.
struct RayInput {
  double l, m, n;
  double seed;
};

// Polar incidences drawn over [0, kMaxBenchIncidence) degrees, so that every
// call is accepted; azimuths over the full circle.
constexpr double kMaxBenchIncidence = 20.0;
// Rays per thread, cycled; enough to spread over every cell of the grid.
constexpr std::size_t kRaysPerThread = 4096;
// Data blocks per thread, cycled; the host reuses a few blocks per thread.
constexpr std::size_t kBlocksPerThread = 8;

// Writes the 35 table files below a fresh directory and returns its path.
// The polar quantiles rise smoothly to about 30 degrees, the azimuth
// quantiles are near-uniform with a ripple that differs by table and row.
std::string WriteBenchTableSet(const std::string& root);

// kRaysPerThread rays of stream `stream`, polar incidences below
// `maxIncidence` degrees; distinct streams give distinct directions and seeds.
std::vector<RayInput> MakeRays(std::uint64_t stream, double maxIncidence = kMaxBenchIncidence);

// A thread's own data blocks, each set up with the table root directory.
struct BlockRing {
  explicit BlockRing(const std::string& root);
  double* at(std::size_t i) { return slots.data() + (i % kBlocksPerThread) * kDataBlockSlots; }
  std::vector<double> slots;
};

// Puts ray `i` of `rays` into its block, as the host would before a call.
inline double* PrepareCall(BlockRing& blocks, const std::vector<RayInput>& rays, std::size_t i) {
  double* block = blocks.at(i);
  const RayInput& ray = rays[i % kRaysPerThread];
  block[kSlotDirectionX] = ray.l;
  block[kSlotDirectionY] = ray.m;
  block[kSlotDirectionZ] = ray.n;
  block[kSlotSeed] = ray.seed;
  return block;
}

}  // namespace tqln::bench
