/*
 * Turns a filled record into the lines a user checks, in a fixed order: layout and row count,
 * columns, value source, selection, notes. Optional parts are left out with their punctuation when
 * their fields are empty.
 */
#include "tools/tqln7316/import/ReadRecord.h"

#include <fmt/format.h>

namespace tqln::tool {

const char* QuantityName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kDsf: return "dsf";
    case ValueKind::kReflectanceFactor: return "reflectance-factor";
    case ValueKind::kBsdf: break;
  }
  return "bsdf";
}

std::vector<std::string> DescribeRead(const ReadRecord& r) {
  std::vector<std::string> lines;
  std::string how = r.layoutFrom;
  // With layout "columns", layoutFrom "detected", format "tab separated" and one row, the line
  // reads: read as columns (detected; tab separated), 1 data row.
  if (!r.format.empty()) how += (how.empty() ? "" : "; ") + r.format;
  lines.push_back(fmt::format("read as {}{}, {} data {}", r.layout, how.empty() ? "" : " (" + how + ")", r.rows,
                              r.rows == 1 ? "row" : "rows"));
  for (const ColumnRecord& c : r.columns) {
    std::string unit;
    if (!c.unit.empty()) unit = ", " + c.unit + (c.unitFrom.empty() ? "" : " (" + c.unitFrom + ")");
    lines.push_back(fmt::format("column \"{}\": {}{}", c.name, c.role, unit));
  }
  lines.push_back(fmt::format("values: {} as {} ({})", r.valueColumn, r.quantity, r.quantityFrom));
  // The count of rows left out is printed only along with a selection.
  if (!r.selected.empty()) {
    std::string s;
    for (const std::string& x : r.selected) s += (s.empty() ? "" : ", ") + x;
    lines.push_back(fmt::format("selected: {}; {} of {} rows left out", s, r.rowsLeftOut, r.rows));
  }
  for (const std::string& n : r.notes) lines.push_back("note: " + n);
  return lines;
}

}  // namespace tqln::tool
