#include "tools/tqln7316/import/TextFields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tqln::tool {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<double> ParseNumber(std::string_view field, bool decimalComma) {
  field = Trim(field);
  if (field.empty()) return std::nullopt;
  // from_chars takes no leading '+'; a value written "+1.5" is still a number.
  if (field.front() == '+') field.remove_prefix(1);
  // A decimal comma becomes a point in a copy; a number longer than this is
  // no number a measurement writes.
  char copy[64];
  if (decimalComma && field.find(',') != std::string_view::npos) {
    if (field.size() >= sizeof copy || field.find('.') != std::string_view::npos) return std::nullopt;
    std::replace_copy(field.begin(), field.end(), copy, ',', '.');
    field = std::string_view(copy, field.size());
  }
  double v = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (error == std::errc::result_out_of_range && end == field.data() + field.size()) {
    // A tiny value underflows to 0 and a huge one is infinite: numbers still,
    // which the checks after the reader deal with. strtod gives them so.
    return std::strtod(std::string(field).c_str(), nullptr);
  }
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return v;
}

std::optional<long long> WholeNumberWithin(double value, long long max) {
  // The comparisons are false for NaN, so NaN is refused with the rest.
  if (!(value >= 0) || !(value <= static_cast<double>(max)) || value != std::floor(value)) return std::nullopt;
  return static_cast<long long>(value);
}

Separator DetectSeparator(std::string_view line) {
  if (line.find(',') != std::string_view::npos) return Separator::kComma;
  // A ';' separates when it parts the line into names; after a few blank
  // separated ones it starts a comment.
  std::vector<std::string_view> parts;
  SplitFields(line, Separator::kSemicolon, parts);
  if (parts.size() >= 3 && std::none_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) {
    return Separator::kSemicolon;
  }
  if (line.find('\t') != std::string_view::npos) return Separator::kTab;
  return Separator::kSpace;
}

void SplitFields(std::string_view line, Separator separator, std::vector<std::string_view>& fields) {
  fields.clear();
  line = Trim(line);
  if (separator == Separator::kSpace) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return;
  }
  const char sep = separator == Separator::kComma ? ',' : separator == Separator::kSemicolon ? ';' : '\t';
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(sep, start);
    fields.push_back(Trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::vector<std::string> SplitFields(std::string_view line, Separator separator) {
  std::vector<std::string_view> views;
  SplitFields(line, separator, views);
  return std::vector<std::string>(views.begin(), views.end());
}

std::string_view StripComment(std::string_view line, Separator separator) {
  const std::size_t at = line.find_first_of(separator == Separator::kSemicolon ? "#" : "#;");
  return at == std::string_view::npos ? line : line.substr(0, at);
}

std::string FormatDescription(Separator separator, bool byteOrderMark) {
  std::string s = separator == Separator::kComma       ? "comma separated"
                  : separator == Separator::kSemicolon ? "semicolon separated, decimal commas read"
                  : separator == Separator::kTab       ? "tab separated"
                                                       : "blank separated";
  if (byteOrderMark) s += ", a UTF-8 byte-order mark dropped";
  return s;
}

}  // namespace tqln::tool
