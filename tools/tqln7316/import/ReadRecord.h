// What a reader understood of a file, for the user to check: the layout it
// found, how each column was read (its role and unit, and where the unit
// came from), what was selected, and what it assumed. The command prints it
// and puts it in its JSON; the samples themselves are in the incidences.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

struct ColumnRecord {
  std::string name;      // as the file writes it
  std::string role;      // theta_i, phi_i, theta_s, phi_s, value, select, or "not used"
  std::string unit;      // deg, rad, 1/sr, %, a detector unit, or "" where none applies
  std::string unitFrom;  // header, units row, --angles, the layout, assumed, or ""
};

struct ReadRecord {
  std::string file;
  std::string layout;  // goniometer, columns or astm
  std::string layoutFrom;  // detected, or --layout
  std::string format;  // how the text is written: separators, decimal mark, byte-order mark
  std::vector<ColumnRecord> columns;
  std::string valueColumn;   // the column (or channels) the values come from
  std::string quantity;      // brdf, btdf, bsdf, dsf or reflectance-factor
  std::string quantityFrom;  // --value, the column's name, MEAS_NAME, #format
  std::vector<std::string> selected;  // each --select with the rows it kept
  long long rows = 0;                 // data rows read
  long long rowsLeftOut = 0;          // by --select
  double scale = 1;                   // calibration factor the values were multiplied by
  std::vector<std::string> notes;     // what was inferred or assumed
};

// One file as read: the record and its incidences.
struct MeasurementRead {
  ReadRecord record;
  std::vector<MeasuredIncidence> incidences;
};

// The record as lines of plain text, for the command to print.
std::vector<std::string> DescribeRead(const ReadRecord& record);

// The name the options and messages use for a quantity.
const char* QuantityName(ValueKind kind);

}  // namespace tqln::tool
