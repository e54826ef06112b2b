// One table's contents as the host side handles them: what a table file
// holds, field by field, in the order the plug-in reads it.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "tables/ScatterTable.h"

namespace tqln::host {

struct TableContents {
  std::array<double, kPolarQuantileCount> polar{};
  double scalar = 0.0;
  std::vector<float> azimuth = std::vector<float>(kAzimuthGridSize, 0.0f);  // row-major, 51 x 361

  float At(int row, int column) const { return azimuth[Index(row, column)]; }
  float& At(int row, int column) { return azimuth[Index(row, column)]; }

 private:
  static std::size_t Index(int row, int column) {
    return static_cast<std::size_t>(row) * kAzimuthColumnCount + static_cast<std::size_t>(column);
  }
};

}  // namespace tqln::host
