// Writes table files and whole table sets whose contents a test chooses, in
// the binary layout the plug-in reads.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/ScatterTable.h"

namespace tqln::test {

struct TableContents {
  std::array<double, kPolarQuantileCount> polar{};
  double scalar = 0.0;
  std::vector<float> azimuth = std::vector<float>(kAzimuthGridSize, 0.0f);  // row-major

  float& at(int row, int column) { return azimuth[static_cast<std::size_t>(row) * kAzimuthColumnCount + column]; }
};

// Polar quantiles p[k] = k * degreesPerPercent.
TableContents LinearPolarTable(double degreesPerPercent);
// Every polar quantile equal to `theta`: every draw gives theta.
TableContents ConstantPolarTable(double theta);
// Azimuth grid rows with q[r][c] = c degrees: the azimuth is uniform on [0, 360].
void SetUniformAzimuth(TableContents& table);
void SetConstantAzimuth(TableContents& table, float phi);

// The file of table `number` below `root`, as the plug-in names it here.
std::filesystem::path TablePathFor(const std::filesystem::path& root, int number);

// Writes one table file; `bytes` cuts it short or pads it with extra bytes.
void WriteTableFile(const std::filesystem::path& path, const TableContents& table,
                    std::size_t bytes = kTableFileBytes);

// Writes all 35 files of a set, the contents of each chosen by its number.
void WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make);
void WriteTableSet(const std::filesystem::path& root, const TableContents& every);

// The same contents straight into a set in memory, as a load would leave it.
std::unique_ptr<ScatterTableSet> InMemoryTableSet(const std::function<TableContents(int number)>& make);
std::unique_ptr<ScatterTableSet> InMemoryTableSet(const TableContents& every);

}  // namespace tqln::test
