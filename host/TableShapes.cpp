/*
 * Builds tables from simple formulas and copies them into a heap-allocated set, which is indexed
 * by position while the maker is asked by table number.
 */
#include "host/TableShapes.h"

#include <algorithm>
#include <cstring>

#include "tables/TableNumber.h"

namespace tqln::host {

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
  // Identical rows make the azimuth independent of the row used.
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(c);
}

void SetConstantAzimuth(TableContents& table, float phi) {
  std::fill(table.azimuth.begin(), table.azimuth.end(), phi);
}

std::unique_ptr<ScatterTableSet> InMemoryTableSet(const std::function<TableContents(int number)>& make) {
  auto set = std::make_unique<ScatterTableSet>();
  for (int position = 0; position < kTableCount; ++position) {
    const TableContents table = make(TableNumberAt(position));
    // The byte counts are fixed, so both sides must keep the same element type and order.
    std::memcpy(set->polar[position], table.polar.data(), kPolarRowBytes);
    set->scalar[position] = table.scalar;
    std::memcpy(set->azimuth[position], table.azimuth.data(), kAzimuthGridBytes);
  }
  return set;
}

std::unique_ptr<ScatterTableSet> InMemoryTableSet(const TableContents& every) {
  // Capturing by reference is enough, since the maker is called only before this returns.
  return InMemoryTableSet([&](int) { return every; });
}

}  // namespace tqln::host
