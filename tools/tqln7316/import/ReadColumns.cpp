#include "tools/tqln7316/import/ReadColumns.h"

#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/TextFields.h"

namespace tqln::tool {
namespace {

// Names compared without case, quotes, blanks or a trailing unit: "Theta_i
// [deg]" and "theta_i" are the same column.
std::string NormalName(std::string_view raw) {
  std::string s = Lower(Trim(raw));
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  const std::size_t unit = s.find_first_of("[(");
  if (unit != std::string::npos && unit > 0) s = s.substr(0, unit);
  s = std::string(Trim(s));
  for (char& c : s) {
    if (c == ' ' || c == '-') c = '_';
  }
  return s;
}

// The names instruments give the four angles, in the order looked for.
const std::vector<std::vector<std::string>> kAngleNames = {
    {"theta_i", "thetai", "theta_in", "intheta", "theta_inc", "aoi"},
    {"phi_i", "phii", "phi_in", "inphi", "phi_inc"},
    {"theta_s", "thetas", "theta_out", "theta_r", "theta_scatter", "theta"},
    {"phi_s", "phis", "phi_out", "phi_r", "phi_scatter", "phi"},
};
const char* const kAngleRoles[] = {"theta_i", "phi_i", "theta_s", "phi_s"};
// Value columns looked for when --columns does not name one.
const std::vector<std::string> kValueNames = {"bsdf", "brdf", "btdf", "m11", "dsf", "reflectance_factor", "value"};

// A value formed from one column or from polarised channels.
struct ValueColumns {
  std::vector<std::pair<std::size_t, double>> terms;  // column, weight
  std::string base;                                    // the name the quantity is guessed from
  std::string note;
};

class Header {
 public:
  Header(const std::string& file, const std::vector<std::string>& names) : file_(file), raw_(names) {
    for (std::size_t i = 0; i < names.size(); ++i) index_.emplace(NormalName(names[i]), i);
  }
  std::optional<std::size_t> Find(const std::string& name) const {
    const auto it = index_.find(NormalName(name));
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t Require(const std::string& name) const {
    if (const auto i = Find(name)) return *i;
    throw InputError(file_, 0, fmt::format("no column \"{}\"; the header has {}", name, List()));
  }
  std::string List() const {
    std::string s;
    for (const auto& n : raw_) s += (s.empty() ? "" : ", ") + n;
    return s;
  }
  std::size_t size() const { return raw_.size(); }
  const std::string& RawName(std::size_t i) const { return raw_[i]; }

 private:
  std::string file_;
  std::vector<std::string> raw_;
  std::multimap<std::string, std::size_t> index_;
};

// The channels of one incident polarisation: "V_s", or the analyser's two
// channels "V_ss" and "V_sp" summed.
std::optional<std::vector<std::pair<std::size_t, double>>> IncidentChannel(const Header& h, const std::string& base,
                                                                           char pol) {
  const std::string p(1, pol);
  if (const auto i = h.Find(base + "_" + p)) return std::vector<std::pair<std::size_t, double>>{{*i, 1.0}};
  const auto a = h.Find(base + "_" + p + "s"), b = h.Find(base + "_" + p + "p");
  if (a && b) return std::vector<std::pair<std::size_t, double>>{{*a, 1.0}, {*b, 1.0}};
  return std::nullopt;
}

std::optional<ValueColumns> FindValue(const Header& h, const std::string& base, const ReadOptions& options,
                                      const std::string& file) {
  if (const auto i = h.Find(base)) return ValueColumns{{{*i, 1.0}}, base, {}};
  const auto s = IncidentChannel(h, base, 's'), p = IncidentChannel(h, base, 'p');
  if (!s && !p) return std::nullopt;
  ValueColumns v;
  v.base = base;
  if (!options.polarisation.empty()) {
    const auto& chosen = options.polarisation == "s" ? s : p;
    if (!chosen) {
      throw InputError(file, 0, fmt::format("--polarisation {} asks for {}-polarised channels of {}, which the file lacks",
                                            options.polarisation, options.polarisation, base));
    }
    v.terms = *chosen;
    v.note = fmt::format("{}-polarised incidence only, taken as it is (--polarisation {}): not the unpolarised BSDF",
                         options.polarisation, options.polarisation);
    return v;
  }
  if (s && p) {
    // Unpolarised light is the mean of s and p incident, each with whatever
    // the analyser passed summed over its channels.
    for (const auto& t : *s) v.terms.emplace_back(t.first, 0.5);
    for (const auto& t : *p) v.terms.emplace_back(t.first, 0.5);
    v.note = "unpolarised value formed as the mean of s and p incident, analyser channels summed";
    return v;
  }
  const char which = s ? 's' : 'p';
  throw InputError(file, 0,
                   fmt::format("the file holds only {}-polarised channels of {} and no unpolarised value; add "
                               "--polarisation {} to use them as they are",
                               which, base, which));
}

ValueKind KindFor(const std::string& option, const std::string& base, const std::string& file) {
  const std::string v = option.empty() ? NormalName(base) : option;
  if (v == "brdf" || v == "btdf" || v == "bsdf" || v == "m11") return ValueKind::kBsdf;
  if (v == "dsf") return ValueKind::kDsf;
  if (v == "reflectance_factor" || v == "reflectance-factor" || v == "rf") return ValueKind::kReflectanceFactor;
  throw InputError(file, 0,
                   fmt::format("the column \"{}\" does not say what it holds; add --value "
                               "brdf|btdf|bsdf|dsf|reflectance-factor",
                               base));
}

struct Selection {
  std::size_t column;
  std::string text;
  std::optional<double> number;
};

bool Matches(const Selection& s, const std::string& field) {
  if (s.number) {
    const std::optional<double> v = ParseNumber(field);
    return v && std::fabs(*v - *s.number) <= 1e-9 * std::max(1.0, std::fabs(*s.number));
  }
  return Trim(field) == s.text;
}

}  // namespace

std::vector<MeasuredIncidence> ReadColumnRows(const std::string& file, const std::vector<std::string>& names,
                                              const std::vector<ColumnRow>& rows, const ColumnDefaults& defaults,
                                              const ReadOptions& options) {
  const Header header(file, names);
  // The four angle columns and the value.
  std::size_t angle[4];
  std::optional<ValueColumns> value;
  if (!options.columns.empty()) {
    if (options.columns.size() != 5) {
      throw InputError(file, 0, "--columns needs five names: theta_i, phi_i, theta_s, phi_s and the value");
    }
    for (int k = 0; k < 4; ++k) angle[k] = header.Require(options.columns[static_cast<std::size_t>(k)]);
    value = FindValue(header, options.columns[4], options, file);
    if (!value) header.Require(options.columns[4]);
  } else {
    for (int k = 0; k < 4; ++k) {
      std::optional<std::size_t> found;
      if (!defaults.angleColumns.empty()) {
        found = header.Find(defaults.angleColumns[static_cast<std::size_t>(k)]);
      } else {
        for (const auto& n : kAngleNames[static_cast<std::size_t>(k)]) {
          if ((found = header.Find(n))) break;
        }
      }
      if (!found) {
        throw InputError(file, 0,
                         fmt::format("no column for {} among {}; name the columns with --columns "
                                     "THETA_I,PHI_I,THETA_S,PHI_S,VALUE",
                                     kAngleRoles[k], header.List()));
      }
      angle[k] = *found;
    }
    for (const auto& n : kValueNames) {
      if ((value = FindValue(header, n, options, file))) break;
    }
    if (!value && header.size() == 5) {
      // The one column left over is the value.
      for (std::size_t i = 0; i < 5; ++i) {
        if (i != angle[0] && i != angle[1] && i != angle[2] && i != angle[3]) {
          value = ValueColumns{{{i, 1.0}}, header.RawName(i), {}};
        }
      }
    }
    if (!value) {
      throw InputError(file, 0,
                       fmt::format("no value column among {}; name it as the fifth of --columns", header.List()));
    }
  }
  const ValueKind kind = KindFor(options.value, value->base, file);
  const bool radians = options.angles.empty() ? defaults.radians : options.angles == "rad";
  const double toDegrees = radians ? kDegreesPerRadian : 1.0;

  std::vector<Selection> selections;
  for (const std::string& s : options.select) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0) throw InputError(file, 0, "--select needs COLUMN=VALUE, got \"" + s + "\"");
    const std::string text(Trim(s.substr(eq + 1)));
    selections.push_back(Selection{header.Require(s.substr(0, eq)), text, ParseNumber(text)});
  }

  std::vector<MeasuredIncidence> incidences;
  std::map<std::pair<long long, long long>, std::size_t> byIncidence;
  long long unselected = 0;
  for (const ColumnRow& row : rows) {
    std::vector<std::string> fields = row.fields;
    // A trailing separator leaves one empty field more.
    if (fields.size() == header.size() + 1 && Trim(fields.back()).empty()) fields.pop_back();
    if (fields.size() != header.size()) {
      throw InputError(file, row.line,
                       fmt::format("{} fields where the header names {} columns", fields.size(), header.size()));
    }
    bool selected = true;
    for (const Selection& s : selections) selected = selected && Matches(s, fields[s.column]);
    if (!selected) {
      ++unselected;
      continue;
    }
    double a[4];
    for (int k = 0; k < 4; ++k) {
      const std::string& f = fields[angle[k]];
      const std::optional<double> v = ParseNumber(f);
      if (!v || !std::isfinite(*v)) {
        throw InputError(file, row.line,
                         fmt::format("{} (column \"{}\") is not a finite number: \"{}\"", kAngleRoles[k],
                                     header.RawName(angle[k]), f));
      }
      a[k] = *v * toDegrees;
    }
    // Signed in-plane angles: a negative polar angle lies across the normal.
    for (int k : {0, 2}) {
      if (a[k] < 0) {
        a[k] = -a[k];
        a[k + 1] += 180;
      }
    }
    if (a[0] >= 90) {
      throw InputError(file, row.line, fmt::format("the incidence theta_i = {:g} lies on or below the surface", a[0]));
    }
    // At normal incidence the source's azimuth means nothing.
    const double thetaI = a[0], phiI = a[0] == 0 ? 0.0 : WrapDegrees(a[1]);
    const auto key = std::make_pair(std::llround(thetaI * 1e6), std::llround(phiI * 1e6));
    auto it = byIncidence.find(key);
    if (it == byIncidence.end()) {
      MeasuredIncidence m;
      m.file = file;
      m.thetaI = thetaI;
      m.phiI = phiI;
      if (!value->note.empty()) m.notes.push_back(value->note);
      it = byIncidence.emplace(key, incidences.size()).first;
      incidences.push_back(std::move(m));
    }
    MeasuredIncidence& m = incidences[it->second];
    double v = 0;
    bool missing = false;
    for (const auto& [column, weight] : value->terms) {
      const std::string& f = fields[column];
      if (Trim(f).empty()) {
        missing = true;
        continue;
      }
      const std::optional<double> x = ParseNumber(f);
      if (!x) {
        throw InputError(file, row.line,
                         fmt::format("the value (column \"{}\") is not a number: \"{}\"", header.RawName(column), f));
      }
      v += weight * *x;
    }
    if (missing) {
      if (options.strict) throw InputError(file, row.line, "the value is missing (refused with --strict)");
      ++m.skipped["the value is missing"];
      continue;
    }
    AddSample(m, kind, a[2], a[3], v, row.line, options.strict);
  }
  if (unselected > 0) {
    for (auto& m : incidences) {
      m.notes.push_back(fmt::format("{} rows of the file left out by --select", unselected));
    }
  }
  if (incidences.empty()) {
    throw InputError(file, 0, selections.empty() ? "no data rows" : "no data rows match --select");
  }
  return incidences;
}

std::vector<MeasuredIncidence> ReadColumns(std::istream& in, const std::string& name, const ReadOptions& options) {
  std::vector<std::string> names;
  std::vector<ColumnRow> rows;
  Separator separator = Separator::kSpace;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string_view line = Trim(StripComment(text));
    if (line.empty()) continue;
    if (names.empty()) {
      separator = DetectSeparator(line);
      names = SplitFields(line, separator);
      bool allNumbers = true;
      for (const auto& n : names) allNumbers = allNumbers && ParseNumber(n).has_value();
      if (allNumbers) throw InputError(name, number, "the first row must name the columns (a header row)");
      continue;
    }
    rows.push_back(ColumnRow{number, SplitFields(line, separator)});
  }
  if (names.empty()) throw InputError(name, 0, "the file is empty");
  return ReadColumnRows(name, names, rows, ColumnDefaults{}, options);
}

}  // namespace tqln::tool
