#include "tools/tqln7316/import/ReadAstm.h"

#include <cctype>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/TextFields.h"

namespace tqln::tool {
namespace {

// The keyword of a line: its first word, if it is written in capitals and
// underscores.
std::string Keyword(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_' ||
                             (i > 0 && std::isdigit(static_cast<unsigned char>(line[i]))))) {
    ++i;
  }
  if (i == 0 || (i < line.size() && line[i] != ' ' && line[i] != '\t')) return {};
  return std::string(line.substr(0, i));
}

}  // namespace

bool LooksLikeAstm(const std::string& head) {
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find('\n', start);
    const std::string_view line = Trim(std::string_view(head).substr(start, end - start));
    const std::string key = Keyword(line);
    if (key == "VARS" || key == "NUM_POINTS") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::vector<MeasuredIncidence> ReadAstm(std::istream& in, const std::string& name, const ReadOptions& options) {
  std::optional<long long> declared;
  int declaredLine = 0;
  std::vector<std::string> vars;
  std::string sampleName;
  std::vector<ColumnRow> rows;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string_view line = Trim(StripComment(text));
    if (line.empty()) continue;
    const std::string key = Keyword(line);
    if (!key.empty()) {
      if (!rows.empty()) throw InputError(name, number, fmt::format("the keyword {} follows the data rows", key));
      const std::string_view value = Trim(line.substr(key.size()));
      if (key == "NUM_POINTS") {
        const std::optional<double> n = ParseNumber(value);
        if (!n || *n < 0 || *n != std::floor(*n)) throw InputError(name, number, "NUM_POINTS needs a whole number");
        declared = static_cast<long long>(*n);
        declaredLine = number;
      } else if (key == "VARS") {
        vars = SplitFields(value, Separator::kComma);
      } else if (key == "SAMPLE_NAME") {
        sampleName = std::string(value);
      }
      // Every other keyword (SOURCE, WAVELENGTH, ...) describes the run and
      // changes nothing here.
      continue;
    }
    if (vars.empty()) throw InputError(name, number, "a data row before the VARS line that names its columns");
    rows.push_back(ColumnRow{number, SplitFields(line, Separator::kComma)});
  }
  if (vars.size() < 5) {
    throw InputError(name, 0, "no VARS line naming theta_i, phi_i, theta_s, phi_s and at least one channel");
  }
  if (!declared) throw InputError(name, 0, "no NUM_POINTS line");
  if (*declared != static_cast<long long>(rows.size())) {
    throw InputError(name, declaredLine,
                     fmt::format("NUM_POINTS says {} but {} data rows follow", *declared, rows.size()));
  }
  ColumnDefaults defaults;
  defaults.radians = true;
  defaults.angleColumns.assign(vars.begin(), vars.begin() + 4);
  std::vector<MeasuredIncidence> incidences = ReadColumnRows(name, vars, rows, defaults, options);
  for (auto& m : incidences) m.sampleName = sampleName;
  return incidences;
}

}  // namespace tqln::tool
