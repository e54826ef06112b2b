/*
 * Builds, writes and recognises the marked table sets. MarkedTable is the single recipe:
 * WriteMarkedSet puts it on disk and MarkOf compares loaded tables with it, so writer and checker
 * can't drift apart.
 */
#include "tests/support/MarkedSets.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "host/TableShapes.h"

namespace tqln::test {

host::TableContents MarkedTable(int set) {
  host::TableContents table = host::ConstantPolarTable(MarkedAngle(set));
  table.scalar = MarkedScalar(set);
  // 1 for set 0 and 1.25 for set 1, both exact as floats, so rounding can't upset the byte
  // comparison in MarkOf.
  table.At(0, 1) = static_cast<float>(1 + 0.25 * set);
  return table;
}

void WriteMarkedSet(const std::filesystem::path& root, int set) {
  std::vector<char> bytes = host::TableFileBytes(MarkedTable(set));
  bytes.resize(MarkedFileBytes(set), '\x5a');
  for (int position = 0; position < kTableCount; ++position) {
    const std::string path = host::TableFilePath(root.string(), TableNumberAt(position));
    std::string reason;
    if (!host::WriteFileBytes(path, bytes, reason)) throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

int MarkOf(const ScatterTableSet& tables, int position) {
  for (int set = 0; set < kMarkedSetCount; ++set) {
    const host::TableContents table = MarkedTable(set);
    // All three parts must match the same set, so a table mixed from both matches neither and
    // gives -1.
    if (std::memcmp(tables.polar[position], table.polar.data(), kPolarRowBytes) == 0 &&
        std::memcmp(&tables.scalar[position], &table.scalar, kScalarBytes) == 0 &&
        std::memcmp(tables.azimuth[position], table.azimuth.data(), kAzimuthGridBytes) == 0) {
      return set;
    }
  }
  return -1;
}

}  // namespace tqln::test
