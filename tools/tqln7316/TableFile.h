// Reading and writing single table files without trusting them: the reader
// looks at what is on disk before it reads, never reads past the table's
// bytes, and reports what it found instead of failing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/ScatterTable.h"

namespace tqln::tool {

struct TableContents {
  std::array<double, kPolarQuantileCount> polar{};
  double scalar = 0.0;
  std::vector<float> azimuth = std::vector<float>(kAzimuthGridSize, 0.0f);  // row-major, 51 x 361

  float At(int row, int column) const { return azimuth[static_cast<std::size_t>(row) * kAzimuthColumnCount + column]; }
  float& At(int row, int column) { return azimuth[static_cast<std::size_t>(row) * kAzimuthColumnCount + column]; }
};

enum class TableFileState {
  kComplete,    // a whole table was read; trailing bytes may follow
  kMissing,     // no such file
  kNotRegular,  // a directory or a device, say
  kUnreadable,  // exists but can't be opened or read
  kShort,       // fewer bytes than a table
};

struct TableFileRead {
  TableFileState state = TableFileState::kMissing;
  std::uintmax_t bytes = 0;     // size found on disk
  std::uintmax_t trailing = 0;  // bytes after the table, ignored by the plug-in
  std::string reason;           // the system's words when it can't be read
  TableContents contents;       // meaningful when state is kComplete
};

TableFileRead ReadTableFile(const std::filesystem::path& path);

// Writes one table in the plug-in's layout; false with `reason` on failure.
bool WriteTableFile(const std::filesystem::path& path, const TableContents& table, std::string& reason);

// The file of table `number` below the table root `root`, named exactly as
// the plug-in builds it. Empty when the root is too long for the plug-in.
std::string TableFilePath(const std::string& root, int number);

}  // namespace tqln::tool
