#include "tools/tqln7316/import/TextFields.h"

#include <cctype>
#include <charconv>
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

std::optional<double> ParseNumber(std::string_view field) {
  field = Trim(field);
  if (field.empty()) return std::nullopt;
  // from_chars takes no leading '+'; a value written "+1.5" is still a number.
  if (field.front() == '+') field.remove_prefix(1);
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

Separator DetectSeparator(std::string_view line) {
  if (line.find(',') != std::string_view::npos) return Separator::kComma;
  if (line.find('\t') != std::string_view::npos) return Separator::kTab;
  return Separator::kSpace;
}

std::vector<std::string> SplitFields(std::string_view line, Separator separator) {
  std::vector<std::string> fields;
  line = Trim(line);
  if (separator == Separator::kSpace) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
  }
  const char sep = separator == Separator::kComma ? ',' : '\t';
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(sep, start);
    fields.emplace_back(Trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

std::string_view StripComment(std::string_view line) {
  const std::size_t at = line.find_first_of("#;");
  return at == std::string_view::npos ? line : line.substr(0, at);
}

}  // namespace tqln::tool
