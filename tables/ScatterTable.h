// The measured scatter tables: one record per incidence node, kept for the
// whole set in three arrays indexed by table position.
#pragma once

#include <cstddef>

#include "tables/TableNumber.h"

namespace tqln {

constexpr int kPolarQuantileCount = 101;  // entries k = 0..100: quantile k/100
constexpr int kAzimuthRowCount = 51;      // row r serves polar angles [r, r + 1) degrees
constexpr int kAzimuthColumnCount = 361;  // column c: quantile c/360
constexpr int kLastAzimuthRow = kAzimuthRowCount - 1;
constexpr int kAzimuthGridSize = kAzimuthRowCount * kAzimuthColumnCount;

// On-disk layout of one table file: little-endian, no header.
constexpr std::size_t kPolarRowBytes = kPolarQuantileCount * sizeof(double);
constexpr std::size_t kScalarBytes = sizeof(double);
constexpr std::size_t kAzimuthGridBytes = kAzimuthGridSize * sizeof(float);
constexpr std::size_t kTableFileBytes = kPolarRowBytes + kScalarBytes + kAzimuthGridBytes;
static_assert(kTableFileBytes == 74460, "table file layout");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 binary32/binary64 expected");

using AzimuthGrid = float[kAzimuthRowCount][kAzimuthColumnCount];
using PolarRow = double[kPolarQuantileCount];

struct ScatterTableSet {
  AzimuthGrid azimuth[kTableCount];
  PolarRow polar[kTableCount];
  double scalar[kTableCount];
};

// A read-only view of one table of a set, read in place.
struct ScatterTable {
  const PolarRow& polar;
  const AzimuthGrid& azimuth;
  double scalar;
};

inline ScatterTable TableAt(const ScatterTableSet& set, int position) {
  return ScatterTable{set.polar[position], set.azimuth[position], set.scalar[position]};
}

}  // namespace tqln
