/*
 * Interprets the header of a measurement table: which column holds which angle or quantity, and in
 * what unit. Names pass through NormalName before any comparison, so case, quotes, spaces, hyphens
 * and a trailing unit make no difference. The ColumnHeader constructor takes units from the names;
 * a following row can be tested with IsUnitsRow and then merged with TakeUnitsRow, which fills
 * gaps and throws InputError on a contradiction.
 */
#include "tools/tqln7316/import/ColumnHeader.h"

#include <fmt/format.h>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/TextFields.h"

namespace tqln::tool {
namespace {

// Takes off one matching pair of quotes and trims on both sides of it. The result is a view into
// the argument and must not outlive it.
std::string_view Unquoted(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = Trim(s.substr(1, s.size() - 2));
  return s;
}

// The text inside the brackets that end a name, "" without: "theta_i [deg]"
// gives "deg".
std::string_view UnitInName(std::string_view raw) {
  const std::string_view s = Unquoted(raw);
  const std::size_t open = s.find_first_of("[(");
  // A bracket at the very start has no name before it, so the text counts as a name without a
  // unit.
  if (open == std::string_view::npos || open == 0) return {};
  const char close = s[open] == '[' ? ']' : ')';
  // The closing bracket must be of the same kind as the opening one; without it there is no unit.
  const std::size_t end = s.find(close, open);
  if (end == std::string_view::npos) return {};
  return Trim(s.substr(open + 1, end - open - 1));
}

// The Greek letters instruments write, in UTF-8: theta, phi and its
// variant.
const std::string kTheta = "\xce\xb8", kPhi = "\xcf\x86", kVarphi = "\xcf\x95";

// Each role's names in the vocabularies of instruments and spreadsheets:
// subscripts (theta_i), words (incident angle, measure angle, scatter
// angle, detector angle), in and out, AOI, the Greek letters.
const std::vector<std::vector<std::string>> kAngleNames = {
    {"theta_i", "thetai", "theta_in", "intheta", "theta_inc", "theta_incident", "aoi", "incident_angle",
     "incidence_angle", "angle_of_incidence", "incident_theta", "angle_in", "in", kTheta + "_i", kTheta + "i",
     kTheta + "_in", kTheta + "in"},
    {"phi_i", "phii", "phi_in", "inphi", "phi_inc", "phi_incident", "incident_azimuth", "incidence_azimuth",
     "azimuth_of_incidence", "incident_phi", "azimuth_in", kPhi + "_i", kPhi + "i", kPhi + "_in", kVarphi + "_i",
     kVarphi + "_in"},
    {"theta_s", "thetas", "theta_out", "theta_r", "theta_scatter", "theta_detector", "measure_angle",
     "measurement_angle", "scatter_angle", "scattering_angle", "detector_angle", "angle_out", "out", "theta",
     kTheta + "_s", kTheta + "s", kTheta + "_out", kTheta + "out", kTheta + "_r", kTheta},
    {"phi_s", "phis", "phi_out", "phi_r", "phi_scatter", "phi_detector", "measure_azimuth", "measurement_azimuth",
     "scatter_azimuth", "scattering_azimuth", "detector_azimuth", "azimuth_out", "phi", kPhi + "_s", kPhi + "s",
     kPhi + "_out", kPhi + "_r", kPhi, kVarphi + "_s", kVarphi + "_out", kVarphi},
};

}  // namespace

// In the order of kAngleNames, since the same index selects the role in both.
const char* const kAngleRoles[4] = {"theta_i", "phi_i", "theta_s", "phi_s"};

// The index is not checked: role must be 0 to 3.
const std::vector<std::string>& AngleNames(int role) { return kAngleNames[static_cast<std::size_t>(role)]; }

// The whole normalised name must match, not a part of it: "Theta_I [deg]" becomes "theta_i" and
// gives 0, while "theta_i_error" gives nothing.
std::optional<int> AngleRole(std::string_view name) {
  const std::string n = NormalName(name);
  for (int k = 0; k < 4; ++k) {
    for (const std::string& a : AngleNames(k)) {
      if (a == n) return k;
    }
  }
  return std::nullopt;
}

std::optional<ValueKind> QuantityNamed(std::string_view name) {
  const std::string v = NormalName(name);
  const bool bsdf = v.find("brdf") != std::string::npos || v.find("bsdf") != std::string::npos ||
                    v.find("btdf") != std::string::npos;
  // Tested before the plain names, and on parts of the name, because a product can be written in
  // many ways: "BRDF*cos(theta_s)" is cut at the parenthesis to "brdf*cos", which still holds both
  // words.
  if (bsdf && v.find("cos") != std::string::npos) return ValueKind::kDsf;
  if (v == "brdf" || v == "btdf" || v == "bsdf" || v == "m11") return ValueKind::kBsdf;
  if (v == "dsf") return ValueKind::kDsf;
  if (v == "reflectance_factor" || v == "rf") return ValueKind::kReflectanceFactor;
  return std::nullopt;
}

// For example, "Incident-Angle [deg]" is lowered, cut at the bracket to "incident-angle " and
// trimmed, then becomes "incident_angle". The trim has to come before the replacement, or the
// space left by the unit would turn into a trailing underscore.
std::string NormalName(std::string_view raw) {
  std::string s = Lower(Unquoted(raw));
  const std::size_t unit = s.find_first_of("[(");
  // A name that begins with a bracket is kept whole, as cutting it would leave nothing.
  if (unit != std::string::npos && unit > 0) s = s.substr(0, unit);
  s = std::string(Trim(s));
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '_';
  }
  return s;
}

// Empty text gives kNone and unrecognised text gives kOther; callers rely on the difference
// between no unit and an unknown one.
UnitKind UnitOf(std::string_view text) {
  std::string u = Lower(Unquoted(text));
  if (u.size() >= 2 && (u.front() == '[' || u.front() == '(')) u = std::string(Trim(std::string_view(u).substr(1, u.size() - 2)));
  if (u.empty()) return UnitKind::kNone;
  if (u == "deg" || u == "degree" || u == "degrees" || u == "\xc2\xb0" || u == "\xc2\xba") return UnitKind::kDegrees;
  if (u == "rad" || u == "radian" || u == "radians") return UnitKind::kRadians;
  if (u == "1/sr" || u == "/sr" || u == "sr^-1" || u == "sr-1" || u == "sr**-1" || u == "1/steradian") {
    return UnitKind::kPerSteradian;
  }
  if (u == "%" || u == "percent") return UnitKind::kPercent;
  return UnitKind::kOther;
}

const char* UnitName(UnitKind kind) {
  switch (kind) {
    case UnitKind::kDegrees: return "deg";
    case UnitKind::kRadians: return "rad";
    case UnitKind::kPerSteradian: return "1/sr";
    case UnitKind::kPercent: return "%";
    case UnitKind::kOther: return "other";
    case UnitKind::kNone: break;
  }
  return "";
}

ColumnHeader::ColumnHeader(std::string file, const std::vector<std::string>& names) : file_(std::move(file)) {
  if (names.size() > kMaxColumns) {
    throw InputError(file_, 0, fmt::format("the header names {} columns; the importer reads up to {}", names.size(),
                                           kMaxColumns));
  }
  for (const std::string& n : names) {
    HeaderColumn c{n, NormalName(n), {}};
    // Square brackets hold a unit; parentheses may hold anything
    // ("BRDF*cos(theta_s)"), and give a unit only when they name one.
    const std::string_view unit = UnitInName(n);
    const bool square = Unquoted(n).find('[') != std::string_view::npos;
    const UnitKind kind = UnitOf(unit);
    // So "theta_i [grad]" keeps its unit as kOther, while the "(theta_s)" of a cosine factor is
    // dropped. The text is copied because `unit` only views the name.
    if (!unit.empty() && (square || kind != UnitKind::kOther)) c.unit = StatedUnit{kind, std::string(unit), "the header"};
    columns_.push_back(std::move(c));
  }
}

// With duplicate names the first column wins.
std::optional<std::size_t> ColumnHeader::Find(std::string_view name) const {
  const std::string n = NormalName(name);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].normal == n) return i;
  }
  return std::nullopt;
}

std::size_t ColumnHeader::Require(std::string_view name) const {
  if (const auto i = Find(name)) return *i;
  throw InputError(file_, 0, fmt::format("no column \"{}\"; the header has {}", name, List()));
}

std::string ColumnHeader::List() const {
  std::string s;
  for (const auto& c : columns_) s += (s.empty() ? "" : ", ") + c.raw;
  return s;
}

// One number anywhere marks the row as data, and at least one field must be a unit UnitOf
// recognises: "deg, deg, 1/sr" passes, "deg, 30" does not, nor does a row of blanks or plain
// words.
bool ColumnHeader::IsUnitsRow(const std::vector<std::string_view>& fields, bool decimalComma) {
  bool named = false;
  for (std::string_view f : fields) {
    if (ParseNumber(f, decimalComma)) return false;
    const UnitKind k = UnitOf(f);
    named = named || (k != UnitKind::kNone && k != UnitKind::kOther);
  }
  return named;
}

void ColumnHeader::TakeUnitsRow(const std::vector<std::string_view>& fields, long long line) {
  // Fields beyond the last column are ignored, and a short row leaves the remaining columns as
  // they were.
  for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i) {
    const UnitKind k = UnitOf(fields[i]);
    if (k == UnitKind::kNone) continue;
    HeaderColumn& c = columns_[i];
    // Kinds are compared, not spellings, so "degrees" under "[deg]" agrees. An unrecognised unit
    // under "[deg]" is a contradiction as well.
    if (c.unit.kind != UnitKind::kNone && c.unit.kind != k) {
      throw InputError(file_, line,
                       fmt::format("the units row gives \"{}\" for the column \"{}\", whose name says [{}]; correct "
                                   "one of them",
                                   std::string(Trim(fields[i])), c.raw, c.unit.text));
    }
    // Where the name already states the same kind, its own text and source are kept.
    if (c.unit.kind == UnitKind::kNone) c.unit = StatedUnit{k, std::string(Unquoted(fields[i])), "the units row"};
  }
}

}  // namespace tqln::tool
