// One table as text for a spreadsheet, and back: the polar quantiles with
// their percent, the table scalar and the azimuth grid, one row per band of
// the scatter angle. Every number is written in the shortest form that reads
// back to the same bits, so that a table written and read again is the same
// file.
#pragma once

#include <string>

#include "host/TableContents.h"

namespace tqln::host {

// The CSV of `table`. `number` (a table number, or 0 when the file is not
// named as one) is written as information beside the incidence of its node;
// reading does not use it.
std::string TableCsv(const host::TableContents& table, int number);

// Reads what TableCsv writes, also as a spreadsheet saves it again (CR LF
// line ends, a byte-order mark, quoted cells, rows padded with empty cells).
// False with the line and the reason in `error` when the text is not such
// a table.
bool ParseTableCsv(const std::string& text, host::TableContents& table, std::string& error);

// The table number in a file name such as TQLN7316305.bin, or 0.
int TableNumberOfFileName(const std::string& fileName);

}  // namespace tqln::host
