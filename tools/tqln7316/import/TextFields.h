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
// count such values), anything else that is not a number is nullopt.
std::optional<double> ParseNumber(std::string_view field);

enum class Separator { kComma, kTab, kSpace };

// A comma if the line has one, else a tab if it has one, else runs of blanks.
Separator DetectSeparator(std::string_view line);
std::vector<std::string> SplitFields(std::string_view line, Separator separator);

// The line up to its first '#' or ';': the comment characters of column files.
std::string_view StripComment(std::string_view line);

}  // namespace tqln::tool
