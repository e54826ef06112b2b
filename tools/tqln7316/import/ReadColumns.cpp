/*
 * Turns delimited text with a header row into measured incidences, one set for each value read.
 * FindHeader looks ahead in the stream to place the header, ReadColumnFile splits it into names,
 * and ColumnReader settles the columns' roles and units before it takes in data rows; the ASTM
 * reader enters at ReadColumnRows with names of its own. Rows are sorted into incidences by
 * IncidenceGroups, whose group index also indexes the incidences of each channel. The reader's
 * stages share its fields and must run in the order Read gives. What can't be settled is refused
 * with InputError, and the choices made are noted in the ReadRecord.
 */
#include "tools/tqln7316/import/ReadColumns.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/ColumnHeader.h"
#include "tools/tqln7316/import/IncidenceGroups.h"
#include "tools/tqln7316/import/RepeatedRows.h"

namespace tqln::tool {
namespace {

// Value columns looked for when the options do not name one.
const std::vector<std::string> kValueNames = {"bsdf", "brdf", "btdf", "m11", "dsf", "reflectance_factor", "value"};
// The suffixes of polarised channels ("brdf_s", "brdf_sp"), which are not
// value columns of their own.
const std::vector<std::string> kPolarisedSuffixes = {"s", "p", "ss", "sp", "ps", "pp"};

const char* const kInPlaneNote =
    "no azimuth columns: in-plane data, phi_i = phi_s = 0 and negative angles across the normal (the specular "
    "reflection at theta_s = -theta_i)";

// A value formed from one column or from polarised channels.
struct ValueColumns {
  // AddValue sums weight times field over these: one column at 1 for a plain value, or the
  // channels at 0.5 each for an unpolarised mean.
  std::vector<std::pair<std::size_t, double>> terms;  // column, weight
  std::string base;                                    // the name the quantity is guessed from
  // Copied into the notes of the incidences read; empty for a plain column.
  std::string note;
};

// The channels of one incident polarisation: "V_s", or the analyser's two
// channels "V_ss" and "V_sp" summed.
std::optional<std::vector<std::pair<std::size_t, double>>> IncidentChannel(const ColumnHeader& h,
                                                                           const std::string& base, char pol) {
  // A ready "V_s" column is taken before the analyser's channels are looked at, so a file that
  // holds both does not count the same light twice.
  const std::string p(1, pol);
  if (const auto i = h.Find(base + "_" + p)) return std::vector<std::pair<std::size_t, double>>{{*i, 1.0}};
  // Both analyser channels are needed: one alone is only part of the light of that incident
  // polarisation, so it counts as not found.
  const auto a = h.Find(base + "_" + p + "s"), b = h.Find(base + "_" + p + "p");
  if (a && b) return std::vector<std::pair<std::size_t, double>>{{*a, 1.0}, {*b, 1.0}};
  return std::nullopt;
}

// Finds the column or channels for one value name. An empty result means the header has nothing
// under that name and the caller may try the next; channels that exist but can't give the value
// asked for throw instead.
std::optional<ValueColumns> FindValue(const ColumnHeader& h, const std::string& base, const ReadOptions& options,
                                      const std::string& file) {
  // A column with exactly this name settles the matter, so polarised channels beside it are not
  // mixed in.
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
    // The weights stay 1 here: with one incident polarisation chosen there is no mean to form.
    return v;
  }
  if (s && p) {
    // Unpolarised light is the mean of s and p incident, each with whatever
    // the analyser passed summed over its channels.
    for (const auto& t : *s) v.terms.emplace_back(t.first, 0.5);
    // Example: brdf_ss = 0.15, brdf_sp = 0.05 and brdf_p = 0.4 give 0.5 * 0.15 + 0.5 * 0.05 + 0.5
    // * 0.4 = 0.3, the mean of 0.2 for s and 0.4 for p.
    for (const auto& t : *p) v.terms.emplace_back(t.first, 0.5);
    v.note = "unpolarised value formed as the mean of s and p incident, analyser channels summed";
    return v;
  }
  // Just one of the two was found. Half of an unpolarised value can't be guessed from the other
  // half, so the user has to ask for it by name.
  const char which = s ? 's' : 'p';
  throw InputError(file, 0,
                   fmt::format("the file holds only {}-polarised channels of {} and no unpolarised value; add "
                               "--polarisation {} to use them as they are",
                               which, base, which));
}

// One --select condition. `number` is set when the text parses as a number, and the comparison is
// then numeric instead of by text.
struct Selection {
  std::size_t column;
  std::string text;
  std::optional<double> number;
  long long kept = 0;
};

// A numeric condition takes any spelling of the number, so 550 matches "550.0". The tolerance is
// relative above 1 and absolute below: for 550 it is 5.5e-7, for 0 it is 1e-9. A field that is no
// number fails a numeric condition.
bool Matches(const Selection& s, std::string_view field, bool decimalComma) {
  if (s.number) {
    const std::optional<double> v = ParseNumber(field, decimalComma);
    return v && std::fabs(*v - *s.number) <= 1e-9 * std::max(1.0, std::fabs(*s.number));
  }
  return Trim(field) == s.text;
}

// A line that is a comment as a whole.
bool CommentLine(std::string_view text) {
  const std::string_view t = Trim(text);
  return !t.empty() && (t.front() == '#' || t.front() == ';');
}

// One value read: its columns, how it converts, and its incidences.
struct Channel {
  // `incidences` runs parallel to the reader's groups_: entry g belongs to group g, in every
  // channel alike.
  ValueColumns value;
  ValueConversion conversion;
  std::string quantity, quantityFrom;
  std::vector<MeasuredIncidence> incidences;
};

// The rows of one table under its header, read in stages: the columns'
// roles, their units, the rows, then the checks that need every row.
class ColumnReader {
 public:
  // The reader keeps references to the lines, defaults and options, which must outlive it. The
  // record is copied, as a start to which the reader adds its own notes and columns.
  ColumnReader(TextLines& lines, const std::vector<std::string>& names, Separator separator,
               const ColumnDefaults& defaults, const ReadOptions& options, const ReadRecord& record)
      : lines_(lines),
        file_(lines.Name()),
        header_(lines.Name(), names),
        separator_(separator),
        decimalComma_(DecimalComma(separator)),
        defaults_(defaults),
        options_(options),
        record_(record),
        groups_(options.incidenceTolerance) {}

  // The order matters. A units row changes the header's units, which the unit stages read; the
  // value search leaves out columns already taken as angles; the grouping columns are those left
  // when angles, values and selections are known; and the angles' units are recorded before
  // RecordColumns adds the rest.
  std::vector<MeasurementRead> Read() {
    TakeUnitsRow();
    FindAngles();
    FindValues();
    FindSelections();
    FindGroupingColumns();
    SetAngleUnits();
    SetValueConversions();
    RecordColumns();
    ReadRows();
    return Finish();
  }

 private:
  void TakeUnitsRow();
  void FindAngles();
  void FindValues();
  std::vector<std::size_t> ValueCandidates() const;
  void FindSelections();
  void FindGroupingColumns();
  void SetAngleUnits();
  void SetValueConversions();
  double ValueFactor(const HeaderColumn& column) const;
  void RecordColumns();
  void ReadRows();
  void ReadRow(long long line);
  void ReadAngles(long long line, double a[4]);
  void AddValue(const Channel& channel, MeasuredIncidence& m, double thetaS, double phiS, long long line);
  std::vector<MeasurementRead> Finish();
  bool IsAngle(std::size_t column) const {
    for (int k = 0; k < 4; ++k) {
      // An absent role leaves its angle_ entry at 0, which without this test would claim the first
      // column as an angle.
      if (!Absent(k) && angle_[k] == column) return true;
    }
    return false;
  }
  // A role no column holds: the azimuths of in-plane data, the incidence
  // that --incidence gives.
  bool Absent(int role) const {
    // Both flags are set in FindAngles, so this answers rightly only after it.
    return (inPlane_ && (role == 1 || role == 3)) || (incidenceGiven_ && (role == 0 || role == 1));
  }
  [[noreturn]] void Refuse(long long line, const std::string& reason) const { throw InputError(file_, line, reason); }

  TextLines& lines_;
  const std::string file_;
  ColumnHeader header_;
  Separator separator_;
  bool decimalComma_;
  const ColumnDefaults& defaults_;
  const ReadOptions& options_;
  // Shared by the channels: Finish copies it into each result and adds what is the channel's own.
  ReadRecord record_;
  // Column index by role: theta_i, phi_i, theta_s, phi_s. An entry means something only where
  // Absent(role) is false.
  std::size_t angle_[4] = {0, 0, 0, 0};
  bool inPlane_ = false;
  bool incidenceGiven_ = false;
  // Factor from the column's unit to degrees, by role; the angles are kept in degrees from
  // ReadAngles on.
  double toDegrees_[4] = {1, 1, 1, 1};
  std::vector<Channel> channels_;
  std::vector<Selection> selections_;
  // Parallel to grouping_: grouping_[g] follows the column groupingColumns_[g].
  std::vector<std::size_t> groupingColumns_;
  std::vector<GroupingColumn> grouping_;
  IncidenceGroups groups_;
  // rows_ counts the data rows whether selected or not; unselected_ is the part of them that
  // --select left out.
  long long rows_ = 0, unselected_ = 0;
  // Views into the line last split, refilled line by line. ReadRow and what it calls take the
  // current row from here.
  std::vector<std::string_view> fields_;
};

// Looks only at the first line that is neither blank nor a comment. If there is none, nothing is
// taken and Finish reports that there are no data rows.
void ColumnReader::TakeUnitsRow() {
  std::string_view text;
  while (lines_.Next(text)) {
    const std::string_view body = Trim(StripComment(text, separator_));
    if (body.empty() || CommentLine(text)) continue;
    SplitFields(body, separator_, fields_);
    if (ColumnHeader::IsUnitsRow(fields_, decimalComma_)) {
      header_.TakeUnitsRow(fields_, lines_.Number());
      record_.notes.push_back(fmt::format("line {} gives the columns' units", lines_.Number()));
    } else {
      // This line is already the first data row; ReadRows must see it again.
      lines_.PutBack();
    }
    return;
  }
}

// Settles which column holds which angle: by --columns when given, else by the names the layout
// supplies, else by the usual names. Sets inPlane_ and incidenceGiven_, which decide the roles
// that need no column.
void ColumnReader::FindAngles() {
  const std::vector<std::string>& named = options_.columns;
  if (!named.empty()) {
    if (options_.incidence) {
      Refuse(0, "--incidence is for a file without theta_i and phi_i columns, and --columns names them: leave one of "
                "the two out");
    }
    if (named.size() == 3) {
      inPlane_ = true;
      // Only the two polar roles get a column; inPlane_ makes Absent cover the azimuths.
      angle_[0] = header_.Require(named[0]);
      angle_[2] = header_.Require(named[1]);
      record_.notes.push_back(kInPlaneNote);
      return;
    }
    if (named.size() != 5) {
      Refuse(0, "--columns needs five names (theta_i, phi_i, theta_s, phi_s and the value), or three for in-plane "
                "data (theta_i, theta_s and the value)");
    }
    // The fifth name is the value's, which FindValues takes as the last of options_.columns.
    for (int k = 0; k < 4; ++k) angle_[k] = header_.Require(named[static_cast<std::size_t>(k)]);
    return;
  }
  std::optional<std::size_t> found[4];
  for (int k = 0; k < 4; ++k) {
    if (!defaults_.angleColumns.empty()) {
      found[k] = header_.Find(defaults_.angleColumns[static_cast<std::size_t>(k)]);
    } else {
      for (const auto& n : AngleNames(k)) {
        // The assignment is meant: the first of the role's names that the header holds wins, and
        // found[k] stays empty when none does.
        if ((found[k] = header_.Find(n))) break;
      }
    }
  }
  // A column for either incidence angle contradicts --incidence. Refusing is better than silently
  // preferring one of the two sources.
  if (options_.incidence) {
    for (int k : {0, 1}) {
      if (found[k]) {
        Refuse(0, fmt::format("--incidence is for a file without theta_i and phi_i columns, and this one gives {} in "
                              "the column \"{}\": leave --incidence out",
                              kAngleRoles[k], header_[*found[k]].raw));
      }
    }
    // Must be set before the in-plane test below, which accepts a given incidence in place of a
    // theta_i column.
    incidenceGiven_ = true;
    record_.notes.push_back(fmt::format("the incidence ({:g}, {:g}) from --incidence, for every row",
                                        options_.incidence->first, options_.incidence->second));
  }
  // Polar angles without azimuths: in-plane data with signed angles.
  inPlane_ = (found[0] || incidenceGiven_) && found[2] && !found[1] && !found[3] && defaults_.angleColumns.empty();
  // In-plane needs both azimuths missing. A file with theta_i, theta_s and phi_s but no phi_i is
  // not taken as in-plane and is refused here for phi_i.
  for (int k = 0; k < 4; ++k) {
    if (Absent(k)) continue;
    if (found[k]) {
      angle_[k] = *found[k];
      continue;
    }
    // The incidence of a file of one incidence is not a column it lacks.
    if (k < 2 && defaults_.angleColumns.empty()) {
      Refuse(0, fmt::format("no column for {} among {}: a file of one incidence gives it with --incidence THETA,PHI "
                            "(or as a goniometer file, with #intheta and #inphi); name the columns of one that has "
                            "them with --columns THETA_I,PHI_I,THETA_S,PHI_S,VALUE",
                            kAngleRoles[k], header_.List()));
    }
    Refuse(0, fmt::format("no column for {} among {}; name the columns with --columns "
                          "THETA_I,PHI_I,THETA_S,PHI_S,VALUE",
                          kAngleRoles[k], header_.List()));
  }
  if (inPlane_) {
    record_.notes.push_back(kInPlaneNote);
  }
}

// Columns that may hold the values when no name says so: for the ASTM
// layout every column after the angles, else those whose names start with a
// value's name ("BRDF 465nm"), else every column that is not an angle or
// selected.
std::vector<std::size_t> ColumnReader::ValueCandidates() const {
  std::vector<std::size_t> out;
  // Reads the --select options themselves, since selections_ is filled only after the values are
  // found. An option without '=' is compared whole here and refused later by FindSelections.
  auto selected = [&](std::size_t i) {
    for (const std::string& s : options_.select) {
      const std::size_t eq = s.find('=');
      if (header_.Find(s.substr(0, eq)) == i) return true;
    }
    return false;
  };
  if (defaults_.angleColumns.empty()) {
    // The names are tried in the order of kValueNames and the first with any match ends the
    // search, so columns of different quantities are not offered together.
    for (const std::string& v : kValueNames) {
      for (std::size_t i = 0; i < header_.size(); ++i) {
        const std::string& n = header_[i].normal;
        // The name must go on after "brdf_": brdf_465nm passes with the rest "465nm", while plain
        // "brdf" is too short. The rest "s" or "sp" marks a polarised channel and is left out
        // below.
        if (n.size() <= v.size() + 1 || n.compare(0, v.size() + 1, v + "_") != 0) continue;
        const std::string rest = n.substr(v.size() + 1);
        if (std::find(kPolarisedSuffixes.begin(), kPolarisedSuffixes.end(), rest) == kPolarisedSuffixes.end()) {
          out.push_back(i);
        }
      }
      if (!out.empty()) return out;
    }
  }
  // No name helped, so whatever is neither an angle nor selected is a candidate. Columns such as a
  // wavelength or a time come out here too, and FindValues then asks the user to choose.
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (!IsAngle(i) && !selected(i)) out.push_back(i);
  }
  return out;
}

// Fills channels_ with one value, or with several only under eachValueColumn. A name the user gave
// is tried alone; else the known names in order; else the candidates left.
void ColumnReader::FindValues() {
  std::vector<ValueColumns> values;
  // With --columns its last name is the value, in the form with three names as in that with five,
  // and --value-column is not looked at.
  std::string asked = !options_.columns.empty() ? options_.columns.back() : options_.valueColumn;
  if (!asked.empty()) {
    if (auto v = FindValue(header_, asked, options_, file_)) {
      values.push_back(*v);
    } else {
      // FindValue has just found nothing under this name, so Require is called for its refusal and
      // its index is not used. Going on would leave channels_ empty, and the later stages take its
      // first entry.
      header_.Require(asked);
    }
  } else {
    for (const auto& n : kValueNames) {
      if (auto v = FindValue(header_, n, options_, file_)) {
        values.push_back(*v);
        // Stops at the first known name found: a file with both brdf and dsf is read as brdf.
        break;
      }
    }
    if (values.empty()) {
      const std::vector<std::size_t> candidates = ValueCandidates();
      std::string list;
      for (std::size_t i : candidates) {
        list += (list.empty() ? "" : ", ") + header_[i].raw;
        values.push_back(ValueColumns{{{i, 1.0}}, header_[i].raw, {}});
      }
      if (values.empty()) {
        Refuse(0, fmt::format("no value column among {}; name it with --value-column", header_.List()));
      }
      if (values.size() > 1 && !options_.eachValueColumn) {
        // The name suggested is only an example, the middle candidate: of three, the second.
        Refuse(0, fmt::format("the file holds {} value columns ({}): choose one with --value-column {}", values.size(),
                              list, header_[candidates[values.size() / 2]].raw));
      }
    }
  }
  // The conversion, quantity and incidences are left empty here; SetValueConversions and ReadRow
  // fill them.
  for (ValueColumns& v : values) channels_.push_back(Channel{std::move(v), {}, {}, {}, {}});
}

void ColumnReader::FindSelections() {
  for (const std::string& s : options_.select) {
    const std::size_t eq = s.find('=');
    // Splits at the first '=', so the value may itself contain one. An '=' at the start leaves no
    // column name and is refused.
    if (eq == std::string::npos || eq == 0) Refuse(0, "--select needs COLUMN=VALUE, got \"" + s + "\"");
    const std::string text(Trim(s.substr(eq + 1)));
    // The value is parsed with the file's own decimal sign, so it is to be written as the file
    // writes its numbers.
    selections_.push_back(Selection{header_.Require(s.substr(0, eq)), text, ParseNumber(text, decimalComma_)});
  }
}

void ColumnReader::FindGroupingColumns() {
  // Every column that is no angle, no value and not selected may tell
  // measurements apart; so may value columns left unread, and those are
  // numbers that vary, which soon stop being followed.
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (IsAngle(i)) continue;
    bool used = false;
    for (const Channel& c : channels_) {
      for (const auto& t : c.value.terms) used = used || t.first == i;
    }
    for (const Selection& s : selections_) used = used || s.column == i;
    if (used) continue;
    // Both vectors grow together, which keeps their indices parallel.
    groupingColumns_.push_back(i);
    grouping_.emplace_back(header_[i].raw);
  }
}

// Each angle's unit comes from --angles, else from the unit the file states, else from the layout
// (ASTM: radians), else degrees are assumed. The record says which of these it was.
void ColumnReader::SetAngleUnits() {
  for (int k = 0; k < 4; ++k) {
    if (Absent(k)) continue;
    const HeaderColumn& c = header_[angle_[k]];
    const UnitKind stated = c.unit.kind;
    bool radians = defaults_.radians;
    std::string from;
    // Tested before --angles is looked at: a column stated to be in percent is probably the wrong
    // column, and an option about units can't mend that.
    if (stated == UnitKind::kOther || stated == UnitKind::kPerSteradian || stated == UnitKind::kPercent) {
      Refuse(0, fmt::format("the column \"{}\" holds {}, but its unit \"{}\" is no angle; give it in deg or rad",
                            c.raw, kAngleRoles[k], c.unit.text));
    }
    if (!options_.angles.empty()) {
      radians = options_.angles == "rad";
      // Only degrees and radians are left as stated units here. --angles may fill in for a file
      // that says nothing, but may not overrule it: a column in deg with --angles rad would be
      // scaled by about 57.3 for nothing.
      if (stated != UnitKind::kNone && (stated == UnitKind::kRadians) != radians) {
        Refuse(0, fmt::format("{} gives the column \"{}\" in {}, but --angles {} was given: leave out --angles (the "
                              "file's units are used) or correct the file",
                              c.unit.from, c.raw, UnitName(stated), options_.angles));
      }
      from = "--angles";
    } else if (stated != UnitKind::kNone) {
      radians = stated == UnitKind::kRadians;
      from = c.unit.from;
    } else if (defaults_.radians) {
      from = "the " + defaults_.layout + " layout";
    } else {
      from = "assumed";
    }
    toDegrees_[k] = radians ? kDegreesPerRadian : 1.0;
    record_.columns.push_back(ColumnRecord{c.raw, kAngleRoles[k], radians ? "rad" : "deg", from});
  }
}

// Decides what each value is and how it is scaled. --value comes first, then what the layout
// states (MEAS_NAME in ASTM), then the column's own name; if none gives a kind the file is
// refused, as a wrong guess would shift the values unnoticed.
void ColumnReader::SetValueConversions() {
  for (Channel& ch : channels_) {
    // Every column of a value shares its unit; the first one's is taken.
    ch.conversion.factor = ValueFactor(header_[ch.value.terms.front().first]);
    const std::string& base = ch.value.base;
    std::optional<ValueKind> kind;
    if (!options_.value.empty()) {
      // An unknown word given to --value leaves `kind` empty and ends in the refusal below.
      kind = QuantityNamed(options_.value);
      ch.quantity = options_.value;
      ch.quantityFrom = "--value";
    } else if (defaults_.quantity) {
      kind = defaults_.quantity;
      ch.quantity = defaults_.quantityName;
      ch.quantityFrom = defaults_.quantityFrom;
    } else if ((kind = QuantityNamed(base))) {
      ch.quantity = *kind == ValueKind::kDsf ? "dsf" : *kind == ValueKind::kReflectanceFactor ? "reflectance-factor"
                                                                                              : NormalName(base);
      ch.quantityFrom = "the column's name";
    }
    if (!kind) {
      Refuse(0, fmt::format("the column \"{}\" does not say what it holds; add --value "
                            "brdf|btdf|bsdf|dsf|reflectance-factor",
                            base));
    }
    ch.conversion.kind = *kind;
  }
}

// The factor to a plain number: a reading of 85 in a percent column becomes 0.85. A column without
// a unit is taken as it stands.
double ColumnReader::ValueFactor(const HeaderColumn& c) const {
  switch (c.unit.kind) {
    case UnitKind::kPercent: return 0.01;
    case UnitKind::kNone:
    case UnitKind::kPerSteradian: return 1;
    default: break;
  }
  // Refuse does not return, so the function needs no value here.
  Refuse(0, fmt::format("the value column \"{}\" is in {}, which is no unit of a BSDF (1/sr) or a share (%): convert "
                        "it first",
                        c.raw, c.unit.text));
}

void ColumnReader::RecordColumns() {
  std::vector<bool> recorded(header_.size(), false);
  // SetAngleUnits has already recorded the angles, with their units; marking them here keeps them
  // from being listed twice.
  for (std::size_t i = 0; i < header_.size(); ++i) recorded[i] = IsAngle(i);
  for (const Channel& ch : channels_) {
    for (const auto& t : ch.value.terms) {
      recorded[t.first] = true;
      const HeaderColumn& term = header_[t.first];
      record_.columns.push_back(ColumnRecord{term.raw, ch.value.terms.size() > 1 ? "value (a channel of it)" : "value",
                                             term.unit.kind == UnitKind::kNone ? "" : UnitName(term.unit.kind),
                                             term.unit.from});
    }
  }
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (recorded[i]) continue;
    bool selected = false;
    for (const Selection& s : selections_) selected = selected || s.column == i;
    // "not used" means not read as an angle, value or selection. Such a column is still followed
    // as a grouping column, to tell measurements apart.
    record_.columns.push_back(ColumnRecord{header_[i].raw, selected ? "select" : "not used",
                                           header_[i].unit.kind == UnitKind::kNone ? "" : header_[i].unit.text,
                                           header_[i].unit.from});
  }
}

void ColumnReader::ReadRows() {
  std::string_view text;
  while (lines_.Next(text)) {
    const std::string_view body = Trim(StripComment(text, separator_));
    if (body.empty() || CommentLine(text)) continue;
    SplitFields(body, separator_, fields_);
    ReadRow(lines_.Number());
  }
}

// Takes the row in fields_ through the width check, the selections, the grouping columns and the
// angles to its incidence, then adds one sample to each channel.
void ColumnReader::ReadRow(long long line) {
  // A trailing separator leaves one empty field more.
  if (fields_.size() == header_.size() + 1 && fields_.back().empty()) fields_.pop_back();
  // A short or long row would put numbers under the wrong names, so it is refused rather than
  // padded or cut.
  if (fields_.size() != header_.size()) {
    Refuse(line, fmt::format("{} fields where the header names {} columns", fields_.size(), header_.size()));
  }
  // Counted before the selection: the ASTM reader compares this total with NUM_POINTS, which would
  // disagree if rows left out by --select were missing from it.
  ++rows_;
  for (Selection& s : selections_) {
    // All selections must match. A row left out returns before its angles and values are parsed,
    // so an unreadable number in it does not refuse the file.
    if (!Matches(s, fields_[s.column], decimalComma_)) {
      ++unselected_;
      return;
    }
  }
  // Only selected rows are followed, so a column that --select holds still in effect does not seem
  // to vary.
  for (std::size_t g = 0; g < grouping_.size(); ++g) grouping_[g].Add(line, fields_[groupingColumns_[g]]);
  double a[4] = {0, 0, 0, 0};
  ReadAngles(line, a);
  // At normal incidence the source's azimuth means nothing.
  const double phiI = a[0] <= options_.incidenceTolerance ? 0.0 : WrapDegrees(a[1]);
  const std::size_t group = groups_.Find(a[0], phiI);
  // An index equal to the count so far means that Find has opened a new group. Adding an incidence
  // to every channel at once keeps their indices equal to the group's.
  if (group == channels_.front().incidences.size()) {
    for (Channel& ch : channels_) {
      MeasuredIncidence m;
      m.file = file_;
      m.signedInPlane = inPlane_;
      if (!ch.value.note.empty()) m.notes.push_back(ch.value.note);
      // The incidence's own angles are not set yet; Finish fills them in from the settled group.
      ch.incidences.push_back(std::move(m));
    }
  }
  for (Channel& ch : channels_) AddValue(ch, ch.incidences[group], a[2], a[3], line);
}

// Fills `a` with theta_i, phi_i, theta_s, phi_s in degrees and with polar angles that are not
// negative. The caller passes zeros, which is what an absent role keeps unless it is set below.
void ColumnReader::ReadAngles(long long line, double a[4]) {
  for (int k = 0; k < 4; ++k) {
    if (Absent(k)) continue;
    const std::string_view f = fields_[angle_[k]];
    const std::optional<double> v = ParseNumber(f, decimalComma_);
    if (!v || !std::isfinite(*v)) {
      Refuse(line, fmt::format("{} (column \"{}\") is not a finite number: \"{}\"", kAngleRoles[k],
                               header_[angle_[k]].raw, f));
    }
    a[k] = *v * toDegrees_[k];
    // A finite number of radians may still be no finite number of degrees.
    if (!std::isfinite(a[k])) {
      Refuse(line, fmt::format("{} (column \"{}\") is {:g} rad, not a finite angle in degrees", kAngleRoles[k],
                               header_[angle_[k]].raw, *v));
    }
  }
  // The incidence --incidence gives; in-plane data lie in the plane of the
  // incidence's azimuth (0 unless --incidence says), positive angles on its
  // side.
  if (incidenceGiven_) {
    // Copied without toDegrees_: the given pair is in degrees already, even when the file's
    // columns are in radians.
    a[0] = options_.incidence->first;
    a[1] = options_.incidence->second;
  }
  // Must come before the signs are folded. For theta_i = -30 and theta_s = 30 both azimuths start
  // at 0, and folding gives (30, 180) and (30, 0), opposite sides. Copied afterwards, phi_s would
  // be 180 too and the sample would land on the incidence's side.
  if (inPlane_) a[3] = a[1];
  // Signed in-plane angles: a negative polar angle lies across the normal.
  for (int k : {0, 2}) {
    if (a[k] < 0) {
      // Holds for data with azimuths as well: theta_s = -20 at phi_s = 90 is the direction 20 at
      // 270.
      a[k] = -a[k];
      a[k + 1] += 180;
    }
  }
  // Tested after folding, so -95 is refused just as 95 is. Only the incidence is checked here.
  if (a[0] >= 90) Refuse(line, fmt::format("the incidence theta_i = {:g} lies on or below the surface", a[0]));
}

// Forms one channel's value from the row and adds it to the incidence. A missing value is counted
// and skipped, or refused with --strict; text that is no number is refused either way.
void ColumnReader::AddValue(const Channel& ch, MeasuredIncidence& m, double thetaS, double phiS, long long line) {
  double v = 0;
  bool missing = false;
  for (const auto& [column, weight] : ch.value.terms) {
    const std::string_view f = fields_[column];
    if (f.empty()) {
      // One empty channel makes the whole value missing, as the sum of the rest would be too low.
      // The loop goes on, so the other channels are still checked for text that is no number.
      missing = true;
      continue;
    }
    const std::optional<double> x = ParseNumber(f, decimalComma_);
    if (!x) Refuse(line, fmt::format("the value (column \"{}\") is not a number: \"{}\"", header_[column].raw, f));
    v += weight * *x;
  }
  if (missing) {
    if (options_.strict) Refuse(line, "the value is missing (refused with --strict)");
    // The row still counts as read, and the reason is the key under which it is tallied.
    ++m.rows;
    ++m.skipped["the value is missing"];
    return;
  }
  AddSample(m, ch.conversion, thetaS, phiS, v, line, options_.strict);
}

std::vector<MeasurementRead> ColumnReader::Finish() {
  // One channel speaks for all, since ReadRow adds incidences to them together.
  if (channels_.front().incidences.empty()) {
    Refuse(0, selections_.empty() ? "no data rows" : "no data rows match --select");
  }
  // Done only now, because a group's angles and its note depend on the rows gathered in it. The
  // same angles go to every channel.
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const IncidenceGroups::Settled s = groups_.Settle(g);
    for (Channel& ch : channels_) {
      ch.incidences[g].thetaI = s.thetaI;
      ch.incidences[g].phiI = s.phiI;
      if (!s.note.empty()) ch.incidences[g].notes.push_back(s.note);
    }
  }
  record_.rows = rows_;
  record_.rowsLeftOut = unselected_;
  for (const Selection& s : selections_) {
    record_.selected.push_back(fmt::format("{}={}", header_[s.column].raw, s.text));
  }
  record_.format = FormatDescription(separator_, lines_.HadByteOrderMark());
  std::vector<MeasurementRead> reads;
  for (Channel& ch : channels_) {
    // Each result gets its own copy of the record, so the notes and the value column added below
    // do not reach the other channels. The incidences are moved out, leaving the channel empty.
    MeasurementRead read{record_, std::move(ch.incidences)};
    CheckRepeatedRows(read.incidences, grouping_, options_.averageDuplicates, file_, read.record.notes);
    if (unselected_ > 0) {
      for (auto& m : read.incidences) m.notes.push_back(fmt::format("{} rows of the file left out by --select", unselected_));
    }
    std::string name;
    // For a value formed from channels this reads "brdf_s + brdf_p".
    for (const auto& t : ch.value.terms) name += (name.empty() ? "" : " + ") + header_[t.first].raw;
    read.record.valueColumn = name;
    read.record.quantity = ch.quantity;
    read.record.quantityFrom = ch.quantityFrom;
    reads.push_back(std::move(read));
  }
  return reads;
}

// The separator a header line gives the file.
Separator HeaderSeparator(std::string_view text) { return DetectSeparator(Trim(text.substr(0, text.find('#')))); }

// Tells a first row of data from a header, where at least one field should be a name.
bool AllNumbers(const std::vector<std::string>& fields, Separator separator) {
  for (const auto& f : fields) {
    if (!ParseNumber(f, DecimalComma(separator))) return false;
  }
  return true;
}

// A row of data: every field a number or empty (a value missing), at
// least one a number.
bool DataRow(const std::vector<std::string_view>& fields, Separator separator) {
  bool number = false;
  for (std::string_view f : fields) {
    // An empty field neither spoils a row nor makes it one: "0,0,10,0," passes, while a line of
    // separators alone does not.
    if (Trim(f).empty()) continue;
    if (!ParseNumber(f, DecimalComma(separator))) return false;
    number = true;
  }
  return number;
}

// Lines an instrument writes above the header are looked for among this
// many lines of the file's first part (the head the layout is told from).
constexpr std::size_t kHeaderSearchLines = 200;

// Where the header lies: its line, and what was skipped above it.
struct HeaderPlace {
  // Counted from 1 as TextLines counts, so that ReadColumnFile can compare it with its own line
  // numbers.
  long long line = 1;
  std::string skipped;  // a note, or empty
};

// The header is the first line, after --skip-rows N lines when given, or
// else the first line whose next row (after a units row) is a row of data
// with as many fields: the lines above it are metadata ("Instrument: ..."),
// skipped and said. A file whose first part holds no such line keeps its
// first line as the header, for the reader's own messages. The stream is
// given back where it was.
HeaderPlace FindHeader(std::istream& in, const std::string& name, const ReadOptions& options) {
  HeaderPlace place;
  if (options.skipRows >= 0) {
    place.line = options.skipRows + 1;
    if (options.skipRows > 0) {
      place.skipped = fmt::format("{} skipped above the header (--skip-rows {})",
                                  options.skipRows == 1 ? std::string("line 1") : fmt::format("lines 1 to {}", options.skipRows),
                                  options.skipRows);
    }
    return place;
  }
  const std::streampos start = in.tellg();
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A file shorter than the head leaves the stream at its end and failed; without clearing that,
  // seekg would not move it and the real reading would find nothing.
  in.clear();
  in.seekg(start);
  std::istringstream headStream(head);
  TextLines lines(headStream, name);
  struct Significant {
    long long number;
    // A copy, since the search looks back at earlier lines while `text` moves on with each call of
    // Next.
    std::string text;
  };
  std::vector<Significant> rows;
  std::string_view text;
  while (rows.size() < kHeaderSearchLines && lines.Next(text)) {
    // Blank and comment lines are passed over but keep their numbers, so the place found is the
    // line's number in the file.
    if (Trim(StripComment(text)).empty() || CommentLine(text)) continue;
    rows.push_back({lines.Number(), std::string(text)});
  }
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    // Each candidate is split by its own separator, and the rows below it by that same one: a
    // metadata line with a stray comma says nothing about the table's separator.
    const Separator separator = HeaderSeparator(rows[i].text);
    const std::vector<std::string> names = SplitFields(Trim(StripComment(rows[i].text, separator)), separator);
    // Data before any header: the reader says so of the first line.
    if (AllNumbers(names, separator)) return place;
    std::size_t next = i + 1;
    SplitFields(Trim(StripComment(rows[next].text, separator)), separator, fields);
    // The units row is stepped over only if another line follows it; else it is tested as data
    // itself and fails.
    if (ColumnHeader::IsUnitsRow(fields, DecimalComma(separator)) && next + 1 < rows.size()) {
      SplitFields(Trim(StripComment(rows[++next].text, separator)), separator, fields);
    }
    // A trailing separator leaves one empty field more.
    if (fields.size() == names.size() + 1 && fields.back().empty()) fields.pop_back();
    // Metadata usually fails here, by the count of its fields or by the words in the line below,
    // and the next line is tried.
    if (fields.size() != names.size() || !DataRow(fields, separator)) continue;
    place.line = rows[i].number;
    if (i > 0) {
      const std::string lineNumbers = i == 1 ? fmt::format("line {}", rows[0].number)
                                             : fmt::format("{} lines, {} to {}", i, rows[0].number, rows[i - 1].number);
      place.skipped = fmt::format("{} above the header skipped as metadata, the first \"{}\" (--skip-rows 0 reads the "
                                  "first line as the header)",
                                  lineNumbers, std::string(Trim(rows[0].text)));
    }
    return place;
  }
  return place;
}

}  // namespace

// Expects `lines` to stand just after the header. The result holds at least one measurement, as a
// file without a value column or data rows is refused; callers rely on that when they take the
// first.
std::vector<MeasurementRead> ReadColumnRows(TextLines& lines, const std::vector<std::string>& names,
                                            Separator separator, const ColumnDefaults& defaults,
                                            const ReadOptions& options, const ReadRecord& record) {
  return ColumnReader(lines, names, separator, defaults, options, record).Read();
}

// Reads the stream again from where FindHeader gave it back, so the line numbers in messages count
// from the start of the file.
std::vector<MeasurementRead> ReadColumnFile(std::istream& in, const std::string& name, const ReadOptions& options) {
  const HeaderPlace place = FindHeader(in, name, options);
  TextLines lines(in, name);
  std::string_view text;
  while (lines.Next(text)) {
    // Goes by number only up to the header's line. If that line is blank or a comment, as it may
    // be after --skip-rows, the next one that is neither becomes the header.
    if (lines.Number() < place.line) continue;
    const std::string_view line = Trim(StripComment(text));
    if (line.empty() || CommentLine(text)) continue;
    // The header decides the separator, and with it what a ';' means.
    const Separator separator = HeaderSeparator(text);
    const std::vector<std::string> names = SplitFields(Trim(StripComment(text, separator)), separator);
    // Without this the numbers of a table that has no header would be taken as column names and
    // its first row lost.
    if (AllNumbers(names, separator)) {
      throw InputError(name, lines.Number(),
                       place.skipped.empty() ? "the first row must name the columns (a header row)"
                                             : "after the lines skipped, the first row must name the columns (a header "
                                               "row)");
    }
    ReadRecord record;
    record.file = name;
    record.layout = "columns";
    if (!place.skipped.empty()) record.notes.push_back(place.skipped);
    return ReadColumnRows(lines, names, separator, ColumnDefaults{}, options, record);
  }
  // Reached only when no line from the header's place on holds anything but blanks and comments.
  throw InputError(name, 0, place.skipped.empty() ? "the file is empty" : "no header after the lines skipped");
}

// For callers that want one value: with eachValueColumn only the first column's incidences come
// back and the records are dropped.
std::vector<MeasuredIncidence> ReadColumns(std::istream& in, const std::string& name, const ReadOptions& options) {
  return std::move(ReadColumnFile(in, name, options).front().incidences);
}

}  // namespace tqln::tool
