// How counts are written in the tool's messages.
#pragma once

#include <string>

#include <fmt/format.h>

namespace tqln::tool {

// "1 file", "2 files".
inline std::string Count(long long n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// 1234567 as "1,234,567", for titles.
inline std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return n < 0 ? "-" + text : text;
}

// A share of 0.1234 as "12.34 %".
inline std::string Percent(double share) { return fmt::format("{:.2f} %", 100 * share); }

}  // namespace tqln::tool
