// Splitting and reading the fields of measurement text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tqln::tool {

std::string_view Trim(std::string_view s);
std::string Lower(std::string_view s);

// A whole field as a number: "nan" and "inf" are numbers here (the readers
// count such values), anything else that is not a number is nullopt. With
// `decimalComma` a comma is the decimal mark ("0,35"), as European
// spreadsheets write it.
std::optional<double> ParseNumber(std::string_view field, bool decimalComma = false);

// A number from the input that is to be a count or an index: whole, finite
// and within [0, max], or nullopt. Checked before any conversion, which is
// undefined for a double out of the integer's range.
std::optional<long long> WholeNumberWithin(double value, long long max);

enum class Separator { kComma, kSemicolon, kTab, kSpace };

// A comma if the line has one, else a semicolon if it parts the line into
// three or more names, else a tab, else runs of blanks.
Separator DetectSeparator(std::string_view line);
// A semicolon-separated file writes its decimals with commas; so may a tab
// or blank separated one.
inline bool DecimalComma(Separator s) { return s != Separator::kComma; }

// The fields of a line into `fields` (cleared first), views into `line`.
void SplitFields(std::string_view line, Separator separator, std::vector<std::string_view>& fields);
std::vector<std::string> SplitFields(std::string_view line, Separator separator);

// The line up to its first '#', or a ';' where ';' is not the separator:
// the comment characters of column files.
std::string_view StripComment(std::string_view line, Separator separator = Separator::kComma);

// How a file's text is written, for the record: its separator, and the
// byte-order mark if there was one.
std::string FormatDescription(Separator separator, bool byteOrderMark);

}  // namespace tqln::tool
