// Writes the input of the cross-platform check: a table set whose tables all
// differ, and a deterministic list of data blocks that covers failed loads,
// the incidence grid and beyond, both normal directions, every failure path
// of the call and a wide spread of seeds.
//
//   make_test_blocks TABLE_DIR ROOT BLOCKS [--no-failed-loads]
//
// The tables go to TABLE_DIR/ZEV/, and a set with one file a byte short to
// TABLE_DIR-short/ZEV/. ROOT is TABLE_DIR as the plug-in is to see it (its
// Windows path for a run under wine); the blocks name it, or ROOT-short,
// ROOT-missing and unusable strings for the loads that must fail. Without
// the failed loads, the list gives the same results on any number of
// threads at once.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "host/DataBlock.h"
#include "host/TableFile.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"
#include "tools/block-runner/BlockFile.h"

namespace {

using tqln::driver::Block;

using tqln::kPi;
constexpr double kRadians = tqln::kRadiansPerDegree;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kShortTable = 305;

// Polar scatter quantiles p[k] = width * (k/100)^1.7: narrow tables near the
// first node, wide ones (past 90 degrees, beyond the small-angle cone and the
// last azimuth row) towards the last, so that the choice of table shows.
// The azimuth grid bends the uniform quantiles by a row- and table-dependent
// amount that keeps every row increasing.
tqln::host::TableContents MakeTable(int number) {
  const int position = tqln::TablePosition(number);
  const double width = 6.0 + 3.5 * position;
  tqln::host::TableContents table;
  for (int k = 0; k < tqln::kPolarQuantileCount; ++k) table.polar[k] = width * std::pow(k / 100.0, 1.7);
  table.scalar = 0.25 * number;
  for (int r = 0; r < tqln::kAzimuthRowCount; ++r) {
    const double bend = 0.6 * std::sin(r + number);
    for (int c = 0; c < tqln::kAzimuthColumnCount; ++c) {
      const double x = c / 360.0;
      table.At(r, c) = static_cast<float>(360.0 * (x + bend * std::sin(2 * kPi * x) / (2 * kPi)));
    }
  }
  return table;
}

struct BlockList {
  std::string root;
  std::vector<Block> blocks;

  void Add(double l, double m, double n, double nx, double ny, double nz, double seed,
           double transmission = 0.75) {
    Block block{};
    block[tqln::kSlotDirectionX] = l;
    block[tqln::kSlotDirectionY] = m;
    block[tqln::kSlotDirectionZ] = n;
    block[tqln::kSlotNormalX] = nx;
    block[tqln::kSlotNormalY] = ny;
    block[tqln::kSlotNormalZ] = nz;
    block[tqln::kSlotSeed] = seed;
    block[tqln::kSlotUserTransmission] = transmission;
    tqln::host::SetTableRoot(block.data(), root);
    blocks.push_back(block);
  }

  // A unit incoming direction at polar angle `polar` from +z and azimuth
  // `azimuth` (degrees) against a normal along z of sign `nz`.
  void AddIncidence(double polar, double azimuth, double nz, double seed) {
    const double s = std::sin(polar * kRadians);
    Add(s * std::cos(azimuth * kRadians), s * std::sin(azimuth * kRadians), std::cos(polar * kRadians), 0, 0,
        nz, seed);
  }

  double NextSeed() { return tqln::stats::MixedSeed(blocks.size()); }
};

// Loads that fail, each on a call that passes the surface check and would
// otherwise scatter; the load is tried again on every call until one works.
void AddFailedLoads(BlockList& list) {
  const double seed = 777;
  // The very first call fails the surface check and so loads nothing.
  list.Add(0, 0, 1, 1, 0, 0, seed);
  const std::string root = list.root;
  for (const std::string& bad : {root + "-missing", root + "-short", std::string(tqln::kMaxTableRootLength + 1, 'x')}) {
    list.root = bad;
    list.AddIncidence(3, 40, 1, seed);
  }
  // No NUL within the 400 bytes of the string.
  list.AddIncidence(3, 40, 1, seed);
  auto* bytes = reinterpret_cast<unsigned char*>(list.blocks.back().data()) + tqln::kTableRootOffset;
  std::memset(bytes, 'x', tqln::kTableRootBytes);
  list.root = root;
}

void AddFailureCases(BlockList& list) {
  const double seed = 12345;
  for (const double nz : {0.99999989, 0.9999999, -0.9999999, 0.5, 0.0, -0.0, kNaN}) {
    list.AddIncidence(7.5, 20, nz, seed);
  }
  // A normal slightly off z that still passes: the side test uses all of it.
  list.Add(0.1, 0.05, std::sqrt(1 - 0.0125), 3e-4, -2e-4, 0.99999995, seed);
  // Directions that are not unit vectors, not numbers, or lie beyond the grid.
  const double c = std::cos(10 * kRadians), s = std::sin(10 * kRadians);
  for (const double scale : {1.1, 1.001, 0.999, 0.9, 2.0, 0.5}) list.Add(scale * s, 0, scale * c, 0, 0, 1, seed);
  list.Add(kNaN, 0, 1, 0, 0, 1, seed);
  list.Add(0, kNaN, 1, 0, 0, 1, seed);
  list.Add(0, 0, kNaN, 0, 0, 1, seed);
  list.Add(kInf, 0, 1, 0, 0, 1, seed);
  list.Add(0, 0, 0, 0, 0, 1, seed);
  list.Add(0, 0, -1, 0, 0, 1, seed);
  list.Add(0, 0, 1 + 1e-15, 0, 0, 1, seed);
  list.Add(-0.0, -0.0, 1, 0, 0, 1, seed);
  list.Add(-0.0, -0.0, 1, 0, 0, -1, seed);
  list.Add(1e-6, -1e-6, 1, 0, 0, 1, seed);  // just past normal incidence
}

void AddTransmissions(BlockList& list) {
  for (const double t : {0.0, -0.0, -0.5, 1.5, 0.3, 1.0, 1e-300, kNaN, kInf, -kInf}) {
    list.Add(0.1, 0.1, std::sqrt(0.98), 0, 0, 1, 99, t);
  }
}

void AddSeeds(BlockList& list) {
  for (const double seed : {0.0, 1.0, 2147483648.0, 4294967295.0, 4294967296.0, 4294967301.0, -1.0,
                            -2147483648.0, 7.9, 7.2, -7.9, 0.5, -0.5, 0x1p53, 0x1p63, -0x1p63, 0x1p62, 1e300,
                            kInf, -kInf, kNaN}) {
    list.AddIncidence(12.3, 33.3, 1, seed);
    list.AddIncidence(12.3, 33.3, -1, seed);
  }
  for (int i = 0; i < 600; ++i) list.AddIncidence(17.7, 208.4, i % 3 == 0 ? -1 : 1, list.NextSeed());
}

// Polar angles over the grid, the 20-25 degree band, the boundaries and well
// beyond; azimuths around the full circle, nodes and the midpoints between
// them, so all four quadrants fold onto the grid.
void AddGridSweep(BlockList& list) {
  std::vector<double> polars = {0.0, 0.0005, 0.001, 0.0011, 4.999, 19.999, 20.001, 24.999, 25.001,
                                40, 60, 89, 90, 91, 120, 180};
  for (int k = 1; k <= 60; ++k) polars.push_back(0.5 * k);
  for (const double nz : {1.0, -1.0}) {
    for (const double polar : polars) {
      for (int a = 0; a < 48; ++a) list.AddIncidence(polar, 7.5 * a, nz, list.NextSeed());
    }
  }
}

// The set of `dir` with table 305 one byte short: its load must fail.
bool WriteShortTableSet(const std::string& dir, std::string& reason) {
  if (!tqln::host::WriteTableSet(dir, MakeTable, reason)) return false;
  std::vector<char> bytes = tqln::host::TableFileBytes(MakeTable(kShortTable));
  bytes.pop_back();
  return tqln::host::WriteFileBytes(tqln::host::TableFilePath(dir, kShortTable), bytes, reason);
}

}  // namespace

int main(int argc, char** argv) {
  const bool failedLoads = !(argc == 5 && std::strcmp(argv[4], "--no-failed-loads") == 0);
  if (argc != 4 && failedLoads) {
    std::fprintf(stderr, "usage: make_test_blocks TABLE_DIR ROOT BLOCKS [--no-failed-loads]\n");
    return 2;
  }
  const std::string dir = argv[1];
  BlockList list;
  list.root = argv[2];
  // The longest root the blocks name is ROOT-missing.
  if (list.root.size() + 8 > tqln::kMaxTableRootLength) {
    std::fprintf(stderr, "make_test_blocks: table root too long\n");
    return 1;
  }
  std::string reason;
  if (!tqln::host::WriteTableSet(dir, MakeTable, reason) || !WriteShortTableSet(dir + "-short", reason)) {
    std::fprintf(stderr, "make_test_blocks: %s\n", reason.c_str());
    return 1;
  }
  if (failedLoads) AddFailedLoads(list);
  AddFailureCases(list);
  AddTransmissions(list);
  AddSeeds(list);
  AddGridSweep(list);

  std::string error;
  if (!tqln::driver::WriteBlocks(argv[3], list.blocks, error)) {
    std::fprintf(stderr, "make_test_blocks: %s\n", error.c_str());
    return 1;
  }
  std::printf("make_test_blocks: %zu blocks, 35 tables below %s\n", list.blocks.size(), dir.c_str());
  return 0;
}
