#include "tables/LoadScatterTables.h"

#include <cstdio>

#include "tables/TableFolder.h"

namespace tqln {
namespace {

bool LoadOneTable(const TableFolder& folder, ScatterTableSet& set, int position) {
  std::FILE* file = folder.OpenTable(TableNumberAt(position));
  if (file == nullptr) return false;
  // Unbuffered, each of the three reads goes straight from the file into the
  // table instead of through a stream buffer allocated for the purpose.
  bool complete = std::setvbuf(file, nullptr, _IONBF, 0) == 0;
  complete = complete && std::fseek(file, 0, SEEK_SET) == 0;
  // Three reads of 101 doubles, 1 double and 18,411 floats; a short count
  // means a short file. Anything after the grid is never read.
  complete = complete && std::fread(set.polar[position], sizeof(double), kPolarQuantileCount, file) ==
                             static_cast<std::size_t>(kPolarQuantileCount);
  complete = complete && std::fread(&set.scalar[position], sizeof(double), 1, file) == 1;
  complete = complete && std::fread(set.azimuth[position], sizeof(float), kAzimuthGridSize, file) ==
                             static_cast<std::size_t>(kAzimuthGridSize);
  std::fclose(file);
  return complete;
}

}  // namespace

bool LoadScatterTables(const char* root, ScatterTableSet& set) {
  // All 35 from one folder: a set swapped in while they are read gives the
  // old set or the new one, never a mix. A load that failed because the old
  // folder went (or, on Windows, that may have mixed two) reads the new one.
  const SetReadResult read = ReadFromOneFolder(root, [&set](const TableFolder& folder) {
    for (int position = 0; position < kTableCount; ++position) {
      if (!LoadOneTable(folder, set, position)) return false;
    }
    return true;
  });
  return read == SetReadResult::kWhole;
}

}  // namespace tqln
