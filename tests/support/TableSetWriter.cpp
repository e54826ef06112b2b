#include "tests/support/TableSetWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tables/TableNumber.h"

namespace tqln::test {

TableContents LinearPolarTable(double degreesPerPercent) {
  TableContents table;
  for (int k = 0; k < kPolarQuantileCount; ++k) table.polar[k] = k * degreesPerPercent;
  SetUniformAzimuth(table);
  return table;
}

TableContents ConstantPolarTable(double theta) {
  TableContents table;
  table.polar.fill(theta);
  SetUniformAzimuth(table);
  return table;
}

void SetUniformAzimuth(TableContents& table) {
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.at(r, c) = static_cast<float>(c);
}

void SetConstantAzimuth(TableContents& table, float phi) {
  std::fill(table.azimuth.begin(), table.azimuth.end(), phi);
}

std::filesystem::path TablePathFor(const std::filesystem::path& root, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "TQLN7316%3d.bin", number);
  return root / "ZEV" / name;
}

void WriteTableFile(const std::filesystem::path& path, const TableContents& table, std::size_t bytes) {
  std::vector<char> data(kTableFileBytes);
  std::memcpy(data.data(), table.polar.data(), kPolarRowBytes);
  std::memcpy(data.data() + kPolarRowBytes, &table.scalar, kScalarBytes);
  std::memcpy(data.data() + kPolarRowBytes + kScalarBytes, table.azimuth.data(), kAzimuthGridBytes);
  data.resize(bytes, '\x5a');
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make) {
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    WriteTableFile(TablePathFor(root, number), make(number));
  }
}

void WriteTableSet(const std::filesystem::path& root, const TableContents& every) {
  WriteTableSet(root, [&](int) { return every; });
}

std::unique_ptr<ScatterTableSet> InMemoryTableSet(const std::function<TableContents(int number)>& make) {
  auto set = std::make_unique<ScatterTableSet>();
  for (int position = 0; position < kTableCount; ++position) {
    const TableContents table = make(TableNumberAt(position));
    std::memcpy(set->polar[position], table.polar.data(), kPolarRowBytes);
    set->scalar[position] = table.scalar;
    std::memcpy(set->azimuth[position], table.azimuth.data(), kAzimuthGridBytes);
  }
  return set;
}

std::unique_ptr<ScatterTableSet> InMemoryTableSet(const TableContents& every) {
  return InMemoryTableSet([&](int) { return every; });
}

}  // namespace tqln::test
