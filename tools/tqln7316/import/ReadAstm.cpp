#include "tools/tqln7316/import/ReadAstm.h"

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "tools/tqln7316/import/ColumnHeader.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/TextFields.h"
#include "tools/tqln7316/import/TextLines.h"

namespace tqln::tool {
namespace {

// The keyword of a line: its first word, if it is written in capitals and
// underscores.
std::string Keyword(std::string_view line) {
  // Digits count only after the first character, so a row starting "0.1" has no keyword. A word
  // must also end at a blank or the line's end: "NUM_POINTS 5" gives NUM_POINTS, while "Brdf 1"
  // stops at the "r" and gives nothing.
  std::size_t i = 0;
  while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_' ||
                             (i > 0 && std::isdigit(static_cast<unsigned char>(line[i]))))) {
    ++i;
  }
  if (i == 0 || (i < line.size() && line[i] != ' ' && line[i] != '\t')) return {};
  return std::string(line.substr(0, i));
}

// `declared` is empty until NUM_POINTS is met, which keeps a missing line apart from a count of 0.
// Its line number is kept so that a wrong count can be reported where it stands. A keyword that is
// repeated replaces the earlier value.
struct Keywords {
  std::optional<long long> declared;
  long long declaredLine = 0;
  std::vector<std::string> vars;
  std::string sampleName, measName;
};

// The keyword lines, up to the first data row, which is given back.
Keywords ReadKeywords(TextLines& lines) {
  Keywords k;
  std::string_view text;
  while (lines.Next(text)) {
    const std::string_view line = Trim(StripComment(text));
    if (line.empty()) continue;
    const std::string key = Keyword(line);
    if (key.empty()) {
      lines.PutBack();
      break;
    }
    const std::string_view value = Trim(line.substr(key.size()));
    if (key == "NUM_POINTS") {
      const std::optional<double> n = ParseNumber(value);
      // Text that is no number and a number that is fractional or out of range both leave `count`
      // empty and meet the same refusal.
      const std::optional<long long> count = n ? WholeNumberWithin(*n, kMaxAstmPoints) : std::nullopt;
      if (!count) {
        throw InputError(lines.Name(), lines.Number(),
                         fmt::format("NUM_POINTS must be a whole number of rows from 0 to {}, not \"{}\"",
                                     kMaxAstmPoints, value));
      }
      k.declared = *count;
      k.declaredLine = lines.Number();
    } else if (key == "VARS") {
      k.vars = SplitFields(value, Separator::kComma);
    } else if (key == "SAMPLE_NAME") {
      k.sampleName = std::string(value);
    } else if (key == "MEAS_NAME") {
      k.measName = std::string(value);
    }
    // Every other keyword (SOURCE, WAVELENGTH, ...) describes the run and
    // changes nothing here.
  }
  return k;
}

// The role the names give each of the first VARS names: those of --columns
// when given, else the names instruments use.
std::optional<int> RoleOf(const std::string& name, const ReadOptions& options) {
  // Of five names the last is the value, so only the first four are compared. Any other number of
  // names falls through to the usual ones.
  if (options.columns.size() == 5) {
    for (int k = 0; k < 4; ++k) {
      if (NormalName(options.columns[static_cast<std::size_t>(k)]) == NormalName(name)) return k;
    }
    return std::nullopt;
  }
  return AngleRole(name);
}

// VARS one name short of the rows: the angles come first in the order
// theta_i, phi_i, theta_s, phi_s, so when the names hold three of them in
// that order and not the fourth, the unnamed column is the fourth, at its
// place in the order. Anything else can't be told.
void NameTheUnnamedAngle(std::vector<std::string>& vars, std::size_t fields, const ReadOptions& options,
                         const std::string& file, long long line, std::vector<std::string>& notes) {
  // Names theta_i, theta_s, phi_s, brdf over five fields have the roles 0, 2, 3: `missing` stops
  // at 1, the later two each sit one place early, and phi_i goes in at index 1. With theta_i,
  // phi_i, theta_s, brdf it stops at 3 and phi_s goes in before brdf.
  std::optional<int> roles[3];
  for (std::size_t i = 0; i < 3 && i < vars.size(); ++i) roles[i] = RoleOf(vars[i], options);
  int missing = 0;
  while (missing < 3 && roles[missing] == missing) ++missing;
  bool ordered = true;
  for (int i = missing; i < 3; ++i) ordered = ordered && roles[i] == i + 1;
  const std::string name = options.columns.size() == 5 ? options.columns[static_cast<std::size_t>(missing)]
                                                       : std::string(kAngleRoles[missing]);
  bool named = false;
  // If the missing role turns up further along, as phi_s after brdf would, the extra column is
  // something else and no guess is made.
  for (const std::string& v : vars) named = named || RoleOf(v, options) == missing;
  if (!ordered || named) {
    throw InputError(file, line,
                     fmt::format("VARS names {} columns but the rows hold {}, and which one is unnamed can't be told; "
                                 "write every column's name into the VARS line (the angles first: theta_i, phi_i, "
                                 "theta_s, phi_s)",
                                 vars.size(), fields));
  }
  vars.insert(vars.begin() + missing, name);
  notes.push_back(fmt::format("VARS names {} columns but the rows hold {}: the unnamed column {} taken as {}",
                              vars.size() - 1, fields,
                              missing == 0 ? std::string("first") : "after " + vars[static_cast<std::size_t>(missing - 1)],
                              name));
}

// The number of fields of the first data row, given back to the stream.
std::size_t FirstRowFields(TextLines& lines) {
  std::string_view text;
  while (lines.Next(text)) {
    const std::string_view line = Trim(StripComment(text));
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    SplitFields(line, Separator::kComma, fields);
    // A trailing comma makes an empty last field, not a column: "0.1,0,0.2,0,5," counts as five.
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    lines.PutBack();
    return fields.size();
  }
  return 0;
}

}  // namespace

bool LooksLikeAstm(const std::string& head) {
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find_first_of("\r\n", start);
    const std::string_view line = Trim(std::string_view(head).substr(start, end - start));
    const std::string key = Keyword(line);
    if (key == "VARS" || key == "NUM_POINTS") return true;
    if (end == std::string::npos) break;
    // A "\r\n" pair gives an empty line between its two characters, which has no keyword and does
    // no harm.
    start = end + 1;
  }
  return false;
}

std::vector<MeasurementRead> ReadAstmFile(std::istream& in, const std::string& name, const ReadOptions& options) {
  // Its keywords say where the rows begin.
  if (options.skipRows >= 0) {
    throw InputError(name, 0, "--skip-rows does not apply to the ASTM layout, whose keywords say where the rows begin: "
                              "leave it out");
  }
  TextLines lines(in, name);
  Keywords k = ReadKeywords(lines);
  if (k.vars.size() < 3) {
    throw InputError(name, 0, "no VARS line naming theta_i, phi_i, theta_s, phi_s and at least one channel");
  }
  if (!k.declared) throw InputError(name, 0, "no NUM_POINTS line");
  ReadRecord record;
  record.file = name;
  record.layout = "astm";
  const std::size_t fields = FirstRowFields(lines);
  if (fields == k.vars.size() + 1) NameTheUnnamedAngle(k.vars, fields, options, name, lines.Number(), record.notes);
  if (k.vars.size() < 5) {
    throw InputError(name, 0, "no VARS line naming theta_i, phi_i, theta_s, phi_s and at least one channel");
  }
  ColumnDefaults defaults;
  defaults.layout = "ASTM";
  defaults.radians = true;
  defaults.angleColumns.assign(k.vars.begin(), k.vars.begin() + 4);
  if (!k.measName.empty()) {
    if (const auto kind = QuantityNamed(k.measName)) {
      defaults.quantity = kind;
      defaults.quantityName = Lower(k.measName);
      defaults.quantityFrom = "MEAS_NAME";
    }
  }
  std::vector<MeasurementRead> reads = ReadColumnRows(lines, k.vars, Separator::kComma, defaults, options, record);
  const long long rows = reads.front().record.rows;
  if (*k.declared != rows) {
    throw InputError(name, k.declaredLine, fmt::format("NUM_POINTS says {} but {} data rows follow", *k.declared, rows));
  }
  for (MeasurementRead& r : reads) {
    for (auto& m : r.incidences) m.sampleName = k.sampleName;
  }
  return reads;
}

std::vector<MeasuredIncidence> ReadAstm(std::istream& in, const std::string& name, const ReadOptions& options) {
  return std::move(ReadAstmFile(in, name, options).front().incidences);
}

}  // namespace tqln::tool
