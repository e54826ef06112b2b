// Column files (CSV, semicolon, tab or blank separated): a header row
// naming the columns, perhaps with units, perhaps a units row under it, then
// one row per sample with the incidence in every row, so one file may hold
// any number of incidences. Whole lines starting with '#' or ';', and tails
// after '#' (or ';' where it does not separate), are comments. Semicolon,
// tab and blank separated files may write decimal commas. A file with
// theta_i and theta_s but no azimuth columns is in-plane: the angles are
// signed, a negative one across the normal.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"
#include "tools/tqln7316/import/TextFields.h"
#include "tools/tqln7316/import/TextLines.h"

namespace tqln::tool {

// How a layout presents its columns when the options do not name them.
struct ColumnDefaults {
  std::string layout = "columns";
  bool radians = false;  // angles in radians unless a unit or --angles says otherwise
  // Columns taken for theta_i, phi_i, theta_s, phi_s when --columns is not
  // given (empty: recognised by their names); the values are then the
  // columns after them.
  std::vector<std::string> angleColumns;
  // What the values are, when the file says so apart from the column names
  // (the ASTM MEAS_NAME), and where that was said.
  std::optional<ValueKind> quantity;
  std::string quantityName, quantityFrom;
};

// The incidences of the rows that `lines` holds after the header `names`,
// grouped by incidence in the order they first appear: one measurement for
// the value column read, or one for each with `eachValueColumn`. `record`
// comes with what the caller found (layout, format, notes).
std::vector<MeasurementRead> ReadColumnRows(TextLines& lines, const std::vector<std::string>& names,
                                            Separator separator, const ColumnDefaults& defaults,
                                            const ReadOptions& options, const ReadRecord& record);

std::vector<MeasurementRead> ReadColumnFile(std::istream& in, const std::string& name, const ReadOptions& options);

// The incidences of the one value column read.
std::vector<MeasuredIncidence> ReadColumns(std::istream& in, const std::string& name, const ReadOptions& options);

}  // namespace tqln::tool
