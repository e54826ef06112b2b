// Column files (CSV, tab or blank separated): a header row naming the
// columns, then one row per sample with the incidence in every row, so one
// file may hold any number of incidences. Lines and tails after '#' or ';'
// are comments.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// One data row: its line number and its fields.
struct ColumnRow {
  int line = 0;
  std::vector<std::string> fields;
};

// How a layout presents its columns when the options do not name them.
struct ColumnDefaults {
  bool radians = false;  // angles in radians unless --angles says otherwise
  // Columns taken for theta_i, phi_i, theta_s, phi_s when --columns is not
  // given (empty: recognised by their names); the value is then found among
  // the rest by name.
  std::vector<std::string> angleColumns;
};

// The incidences of a table of rows under the header `names`, grouped by
// incidence in the order they first appear. `name` labels the messages.
std::vector<MeasuredIncidence> ReadColumnRows(const std::string& name, const std::vector<std::string>& names,
                                              const std::vector<ColumnRow>& rows, const ColumnDefaults& defaults,
                                              const ReadOptions& options);

std::vector<MeasuredIncidence> ReadColumns(std::istream& in, const std::string& name, const ReadOptions& options);

}  // namespace tqln::tool
