// One table held on its own in the plug-in's layout, so that what works on
// a loaded set's tables (ScatterTable) works on a table just built too.
#pragma once

#include <algorithm>

#include "host/TableContents.h"
#include "tables/ScatterTable.h"

namespace tqln::tool {

struct HeldTable {
  PolarRow polar{};
  AzimuthGrid azimuth{};
  double scalar = 0;
  ScatterTable View() const { return ScatterTable{polar, azimuth, scalar}; }
};

inline HeldTable HoldTable(const host::TableContents& contents) {
  HeldTable held;
  std::copy(contents.polar.begin(), contents.polar.end(), held.polar);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    for (int c = 0; c < kAzimuthColumnCount; ++c) held.azimuth[r][c] = contents.At(r, c);
  }
  held.scalar = contents.scalar;
  return held;
}

}  // namespace tqln::tool
