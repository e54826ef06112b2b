/*
 * Turns the text of a PSD table into points in cycles/um and um^4 or um^3, and those into a
 * surface spectrum. The first line with text must be the header: HeaderNames cuts it into names,
 * and FindColumns takes from their units the two columns, a factor for each and whether the PSD is
 * a profile's. Each later line with text is split with the header's separator, scaled, checked
 * against the point before it and kept. SpectrumFromPsdFile then compares the kind of PSD the unit
 * shows with the form the caller asks for, and refuses the file if they differ.
 */
#include "tools/tqln7316/import/ReadPsd.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/tqln7316/import/ColumnHeader.h"
#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadMeasurement.h"
#include "tools/tqln7316/import/TextFields.h"
#include "tools/tqln7316/import/TextLines.h"
#include "tools/tqln7316/synthesis/AbelTransform.h"

namespace tqln::tool {
namespace {

// A length's names, longest first so that "mm" is not read as "m", and its
// size in um.
struct LengthUnit {
  const char* name;
  double micrometres;
};
// Names are in lower case, since both parsers lower the text before they compare. The micro sign
// and the Greek letter mu look alike but have different UTF-8 bytes, so each has its own entry.
const LengthUnit kLengths[] = {{"micron", 1},   {"\xc2\xb5m", 1}, {"\xce\xbcm", 1}, {"um", 1},
                               {"nm", 1e-3},    {"mm", 1e3},      {"m", 1e6}};
// Exponents written as superscripts.
struct Superscript {
  const char* text;
  int power;
};
const Superscript kSuperscripts[] = {{"\xc2\xb9", 1}, {"\xc2\xb2", 2}, {"\xc2\xb3", 3}, {"\xe2\x81\xb4", 4}};
const char* const kMinusSuperscript = "\xe2\x81\xbb";

constexpr int kSurfacePower = 4;  // a surface PSD: height^2 times area
constexpr int kProfilePower = 3;  // a profile PSD: height^2 times length

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A product of lengths to powers ("um^4", "nm^2 um^2", "nm2.um", "µm³"):
// its total power and its size in um to that power, or nullopt for
// anything else.
struct LengthPower {
  int power = 0;
  double micrometres = 1;
};
// Takes the text apart from the left, one length with its exponent at a time. For "nm^2 um^2" the
// powers add to 2 + 2 = 4 and the sizes multiply to (1e-3)^2 * 1 = 1e-6, the factor that puts a
// value into um^4. Text that no unit begins, such as the "1/" of "1/um", gives nullopt, which
// keeps a frequency from passing as a PSD.
std::optional<LengthPower> ParseLengthPower(std::string_view text) {
  LengthPower total;
  std::string lower = Lower(text);
  std::string_view s = lower;
  bool any = false;
  while (!s.empty()) {
    if (s.front() == ' ' || s.front() == '*' || s.front() == '.' || s.front() == 'x') {
      s.remove_prefix(1);
      continue;
    }
    if (StartsWith(s, "\xc2\xb7") || StartsWith(s, "\xe2\x8b\x85")) {  // a middle dot or a dot operator
      s.remove_prefix(StartsWith(s, "\xc2\xb7") ? 2 : 3);
      continue;
    }
    const LengthUnit* unit = nullptr;
    for (const LengthUnit& u : kLengths) {
      if (StartsWith(s, u.name)) {
        unit = &u;
        break;
      }
    }
    if (unit == nullptr) return std::nullopt;
    s.remove_prefix(std::string_view(unit->name).size());
    int power = 1;
    if (!s.empty() && s.front() == '^') s.remove_prefix(1);
    // An exponent has one digit. In "um^12" the 1 is the power and the 2 begins no unit, so the
    // text is refused.
    if (!s.empty() && s.front() >= '1' && s.front() <= '9') {
      power = s.front() - '0';
      s.remove_prefix(1);
    } else {
      for (const Superscript& sup : kSuperscripts) {
        if (StartsWith(s, sup.text)) {
          power = sup.power;
          s.remove_prefix(std::string_view(sup.text).size());
          break;
        }
      }
    }
    total.power += power;
    total.micrometres *= std::pow(unit->micrometres, power);
    any = true;
  }
  if (!any) return std::nullopt;
  return total;
}

// A unit of spatial frequency ("1/um", "cycles/um", "um^-1", "µm⁻¹",
// "1/mm"): the factor that puts it into cycles/um, or nullopt.
std::optional<double> ParseFrequency(std::string_view text) {
  // Cuts the text down to a length's name, either after a leading "1/" or "cycles/" or before a
  // trailing power of -1, and returns 1 over its size: "1/mm" gives 1 / 1e3 = 0.001, since a cycle
  // per millimetre is a thousandth of a cycle per um.
  std::string lower = Lower(text);
  // Blanks go first, so that "cycles / um" reads as "cycles/um".
  std::string compact;
  for (char c : lower) {
    if (c != ' ') compact += c;
  }
  std::string_view s = compact;
  std::string_view length;
  for (const std::string_view over : {"cycles/", "cycle/", "cyc/", "1/", "/"}) {
    if (StartsWith(s, over)) {
      length = s.substr(over.size());
      break;
    }
  }
  if (length.empty()) {
    // A length to the power -1.
    for (const std::string_view inverse : {"^-1", "-1", kMinusSuperscript}) {
      const std::size_t at = s.rfind(inverse);
      if (at == std::string_view::npos || at == 0) continue;
      const std::string_view rest = s.substr(at + inverse.size());
      if (rest.empty() || (inverse == kMinusSuperscript && rest == "\xc2\xb9")) {
        length = s.substr(0, at);
        break;
      }
    }
  }
  if (length.empty()) return std::nullopt;
  for (const LengthUnit& u : kLengths) {
    // The whole rest must be a length's name, unlike in ParseLengthPower, so "1/um^2" is no
    // frequency.
    if (length == u.name) return 1 / u.micrometres;
  }
  return std::nullopt;
}

const char* const kHeaderAdvice =
    "write a header that names each column's unit in brackets, such as \"f [1/um], PSD [um^4]\" (a surface PSD) or "
    "\"f [1/um], PSD [um^3]\" (a profile PSD, with --psd-1d)";

// The columns of the header and their units.
struct PsdColumns {
  std::size_t frequency = 0, psd = 0;
  double frequencyScale = 1;
  LengthPower psdUnit;
};

// Goes through the units from left to right and also fills in the names, units and profile flag of
// read. A column is tried as a frequency until one is found, and otherwise as a PSD, so the two
// may stand in either order and are never the same column. A name without a unit is passed over.
PsdColumns FindColumns(const ColumnHeader& header, const std::string& name, long long line, PsdRead& read) {
  std::optional<std::size_t> frequency, psd;
  PsdColumns c;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string_view unit = UnitInName(header[i].raw);
    if (unit.empty()) continue;
    if (!frequency) {
      if (const auto scale = ParseFrequency(unit)) {
        frequency = i;
        c.frequencyScale = *scale;
        read.frequencyUnit = std::string(unit);
        continue;
      }
    }
    if (!psd) {
      if (const auto power = ParseLengthPower(unit)) {
        psd = i;
        c.psdUnit = *power;
        read.psdUnit = std::string(unit);
      }
    }
  }
  if (!frequency) {
    throw InputError(name, line,
                     fmt::format("the header ({}) names no column of spatial frequency with its unit: {}",
                                 header.List(), kHeaderAdvice));
  }
  if (!psd) {
    throw InputError(name, line,
                     fmt::format("the header ({}) names no PSD column with a unit of length to a power: {}",
                                 header.List(), kHeaderAdvice));
  }
  if (c.psdUnit.power != kSurfacePower && c.psdUnit.power != kProfilePower) {
    throw InputError(name, line,
                     fmt::format("the PSD column's unit [{}] is a length to the power {}, no PSD's: a surface PSD is a "
                                 "length to the fourth (um^4, nm^2 um^2), a profile PSD a length cubed (um^3, nm^2 um)",
                                 read.psdUnit, c.psdUnit.power));
  }
  c.frequency = *frequency;
  c.psd = *psd;
  read.frequencyColumn = header[c.frequency].raw;
  read.psdColumn = header[c.psd].raw;
  read.profile = c.psdUnit.power == kProfilePower;
  return c;
}

// Two columns part at a semicolon too, where a measurement's header needs
// three names to tell a separator from a comment.
Separator HeaderSeparator(std::string_view line) {
  return line.find(';') != std::string_view::npos && line.find(',') == std::string_view::npos ? Separator::kSemicolon
                                                                                              : DetectSeparator(line);
}

// Whether a name opens a bracket it does not close.
bool OpenBracket(const std::string& name) {
  // Only the last opening bracket counts: "f [1/um]" is closed, "PSD [nm^2" is still open and
  // takes the next field.
  const std::size_t open = name.find_last_of("[(");
  return open != std::string::npos && name.find_first_of("])", open) == std::string::npos;
}

// The header's names. Blank separated, a unit in brackets belongs to the
// name before it, blanks within it included ("f [1/um]  PSD [nm^2 um^2]").
std::vector<std::string> HeaderNames(std::string_view line, Separator separator) {
  std::vector<std::string> fields = SplitFields(line, separator), names;
  const bool blanks = separator == Separator::kSpace || separator == Separator::kTab;
  // Glues back what a blank cut before or inside a bracket: the fields f, [1/um], PSD, [nm^2 and
  // um^2] become "f [1/um]" and "PSD [nm^2 um^2]". With commas or semicolons each field is a name
  // as it stands.
  for (std::string& field : fields) {
    const bool unitAlone = !field.empty() && (field.front() == '[' || field.front() == '(');
    if (blanks && !names.empty() && (unitAlone || OpenBracket(names.back()))) {
      names.back() += " " + field;
    } else {
      names.push_back(std::move(field));
    }
  }
  return names;
}

}  // namespace

PsdRead ReadPsdText(std::istream& in, const std::string& name) {
  TextLines lines(in, name);
  PsdRead read;
  std::optional<ColumnHeader> header;
  PsdColumns columns;
  Separator separator = Separator::kComma;
  std::vector<std::string_view> fields;
  std::string_view text;
  while (lines.Next(text)) {
    if (!header) {
      // '#' starts a comment everywhere, ';' only where it doesn't separate.
      const std::string_view line = Trim(text.substr(0, text.find('#')));
      if (line.empty()) continue;
      separator = HeaderSeparator(line);
      // The comment is cut a second time from the full text, now that the separator is known and a
      // semicolon can be told from a comment mark.
      const std::vector<std::string> names = HeaderNames(Trim(StripComment(text, separator)), separator);
      if (ParseNumber(names.front(), DecimalComma(separator))) {
        throw InputError(name, lines.Number(), fmt::format("the file starts with numbers, not a header: {}", kHeaderAdvice));
      }
      header.emplace(name, names);
      columns = FindColumns(*header, name, lines.Number(), read);
      continue;
    }
    const std::string_view body = Trim(StripComment(text, separator));
    if (body.empty()) continue;
    SplitFields(body, separator, fields);
    // Both fields must be there before either is read. With the frequency in field 1 and the PSD
    // in field 3, needed is 3, and a line of two fields is refused with the PSD column named as
    // field 3.
    const std::size_t needed = std::max(columns.frequency, columns.psd) + 1;
    if (fields.size() < needed) {
      throw InputError(name, lines.Number(),
                       fmt::format("the line has {} field{}; the {} column is field {}", fields.size(),
                                   fields.size() == 1 ? "" : "s", needed - 1 == columns.psd ? "PSD" : "frequency",
                                   needed));
    }
    const auto f = ParseNumber(fields[columns.frequency], DecimalComma(separator));
    const auto s = ParseNumber(fields[columns.psd], DecimalComma(separator));
    if (!f || !s) {
      throw InputError(name, lines.Number(),
                       fmt::format("\"{}\" is not a number", std::string(!f ? fields[columns.frequency] : fields[columns.psd])));
    }
    // With units 1/mm and nm^2 um^2, a row of 5 and 100 becomes f = 5 * 0.001 = 0.005 cycles/um
    // and psd = 100 * 1e-6 = 1e-4 um^4.
    const SpectrumPoint point{*f * columns.frequencyScale, *s * columns.psdUnit.micrometres};
    // The check sees converted values and the last frequency kept, 0 for the first row, and comes
    // before the push so that points holds only accepted ones.
    const std::string problem =
        SpectrumPointProblem(point.f, point.psd, read.points.empty() ? 0.0 : read.points.back().f);
    if (!problem.empty()) throw InputError(name, lines.Number(), problem);
    read.points.push_back(point);
  }
  if (!header) throw InputError(name, 0, fmt::format("the file holds no PSD: {}", kHeaderAdvice));
  if (read.points.size() < static_cast<std::size_t>(kFewestSpectrumPoints)) {
    throw InputError(name, 0, TooFewSpectrumPoints(read.points.size()));
  }
  return read;
}

PsdRead ReadPsdFile(const std::string& path) {
  std::ifstream in = OpenMeasurementFile(path);
  return ReadPsdText(in, path);
}

std::shared_ptr<const TabulatedSpectrum> SpectrumFromPsdFile(const std::string& path, SpectrumForm form) {
  const PsdRead read = ReadPsdFile(path);
  const bool profile = form != SpectrumForm::kSurface;
  // The two kinds differ by a length, so no scale factor could turn one into the other; either
  // mismatch is refused before the points are used.
  if (read.profile && !profile) {
    throw InputError(path, 0,
                     fmt::format("the PSD column's unit [{}] is a length cubed, a profile PSD's, but no --psd-1d says "
                                 "so: give --psd-1d one-sided or two-sided, or a surface PSD in a length to the fourth "
                                 "(um^4)",
                                 read.psdUnit));
  }
  if (!read.profile && profile) {
    throw InputError(path, 0,
                     fmt::format("the PSD column's unit [{}] is a length to the fourth, a surface PSD's, but --psd-1d "
                                 "says a profile PSD: leave --psd-1d out, or give a profile PSD in a length cubed "
                                 "(um^3)",
                                 read.psdUnit));
  }
  try {
    return SurfaceSpectrumOf(read.points, form);
  } catch (const std::invalid_argument& e) {
    // Every point was checked as it was read: what is left is the profile's
    // shape.
    throw InputError(path, 0, e.what());
  }
}

}  // namespace tqln::tool
