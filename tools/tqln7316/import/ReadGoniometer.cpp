#include "tools/tqln7316/import/ReadGoniometer.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/IncidenceGroups.h"
#include "tools/tqln7316/import/TextFields.h"
#include "tools/tqln7316/import/TextLines.h"
#include "tools/tqln7316/import/Triangulation.h"

namespace tqln::tool {
namespace {

// The quantity the #format line names: a BSDF or DSF, or a detector unit
// ("[uA]") that a calibration line must turn into a DSF.
struct Quantity {
  // BRDF and BTDF share this kind with BSDF; which of them was written survives only in `name`.
  ValueKind kind = ValueKind::kBsdf;
  std::string name;      // as written
  // Set for a bracketed unit; CheckHeader then insists on a calibration line and
  // ReadGoniometerFile calls Calibrate.
  bool detector = false;
};

// Matches the known words without regard to case, but keeps the token as written for messages.
// Anything in square brackets counts as a detector unit and is handled as a DSF up to an unknown
// factor, so "[uA]" gives kDsf with `detector` set.
Quantity QuantityOf(const std::string& token, const std::string& name, long long line) {
  const std::string q = Lower(token);
  if (q == "bsdf" || q == "brdf" || q == "btdf") return Quantity{ValueKind::kBsdf, token, false};
  if (q == "dsf") return Quantity{ValueKind::kDsf, token, false};
  if (token.size() >= 2 && token.front() == '[' && token.back() == ']') return Quantity{ValueKind::kDsf, token, true};
  throw InputError(name, line, fmt::format("#format names the unknown quantity \"{}\"; expected BSDF, BRDF, BTDF or DSF", token));
}

// Word `i` of a header line as a number. A missing word, one that does not parse and a non-finite
// one all give the same refusal, worded by `what`; words beyond `i` are not looked at here.
double HeaderNumber(const std::vector<std::string>& words, std::size_t i, const std::string& key,
                    const std::string& name, long long line, const char* what = "a finite angle in degrees") {
  const std::optional<double> v = i < words.size() ? ParseNumber(words[i]) : std::nullopt;
  if (!v || !std::isfinite(*v)) throw InputError(name, line, fmt::format("#{} needs {}", key, what));
  return *v;
}

// A header value with the line and key it came from, for the messages.
struct Stated {
  double value = 0;
  long long line = 0;
  std::string key;
};

// A stated integral of the calibrated DSF over the front hemisphere, and
// how specific its line is: one that names the incidence it was measured
// at (#incident_and_front_integral THETA PHI F) before one that gives the
// incident beam's reading (I F), before the integral alone (F).
struct Calibration {
  double integral = 0;
  long long line = 0;
  std::string text;  // the line as the notes quote it
  int specificity = 0;
  std::optional<std::pair<double, double>> incidence;  // the incidence the line names
};

// How specific each form of a calibration line is.
constexpr int kIntegralAlone = 1, kBeamReading = 2, kNamedIncidence = 3;
// A calibration line's incidence is the file's within this many degrees:
// lines write it with fewer digits than #intheta may.
constexpr double kCalibrationIncidenceTolerance = 0.01;

struct Header {
  std::optional<Quantity> quantity;
  long long formatLine = 0;
  std::optional<Stated> inTheta, inPhi;
  Stated upPhi{0, 0, "upphi"};
  bool xyz = false;
  std::vector<Calibration> calibrations;
};

// Data lines before their header can't be converted yet; they wait here.
struct Pending {
  // The azimuth as written, before the reference azimuth is taken off; the line number is kept so
  // that a later refusal can still point at the source line.
  double theta, phi, value;
  long long line;
};

// A calibration line in any of its forms: F; I F (the integral is F / I);
// THETA PHI F.
Calibration ReadCalibration(const std::string& key, const std::vector<std::string>& words, const std::string& rest,
                            const std::string& name, long long number) {
  const char* what = "a positive finite number";
  Calibration c;
  c.line = number;
  c.text = fmt::format("#{}{}", key, rest);
  if (key == "incident_and_front_integral" && words.size() >= 3) {
    c.specificity = kNamedIncidence;
    c.incidence = std::make_pair(HeaderNumber(words, 0, key, name, number), HeaderNumber(words, 1, key, name, number));
    c.integral = HeaderNumber(words, 2, key, name, number, what);
  } else if (key == "incident_and_front_integral" && words.size() == 2) {
    c.specificity = kBeamReading;
    c.integral = HeaderNumber(words, 1, key, name, number, what) / HeaderNumber(words, 0, key, name, number, what);
  } else {
    c.specificity = kIntegralAlone;
    c.integral = HeaderNumber(words, 0, key, name, number, what);
  }
  if (!(c.integral > 0) || !std::isfinite(c.integral)) {
    throw InputError(name, number, fmt::format("#{} must give a positive front integral", key));
  }
  return c;
}

void ReadHeaderLine(std::string_view line, long long number, const std::string& name, Header& h,
                    MeasuredIncidence& incidence) {
  // "#key: words" or "#key words"; unknown keys are comments.
  std::string body(Trim(line.substr(1)));
  const std::size_t keyEnd = body.find_first_of(": \t");
  const std::string key = Lower(body.substr(0, keyEnd));
  std::string rest = keyEnd == std::string::npos ? std::string() : body.substr(keyEnd);
  if (!rest.empty() && rest.front() == ':') rest.erase(0, 1);
  const std::vector<std::string> words = SplitFields(rest, Separator::kSpace);
  if (key == "format") {
    if (words.size() != 3 || Lower(words[0]) != "theta" || Lower(words[1]) != "phi") {
      throw InputError(name, number, "#format must read \"theta phi BSDF\" (or BRDF, BTDF, DSF, or a detector unit "
                                     "such as [uA] with a calibration line)");
    }
    h.quantity = QuantityOf(words[2], name, number);
    h.formatLine = number;
  } else if (key == "intheta") {
    h.inTheta = Stated{HeaderNumber(words, 0, key, name, number), number, "#intheta"};
  } else if (key == "inphi") {
    h.inPhi = Stated{HeaderNumber(words, 0, key, name, number), number, "#inphi"};
  } else if (key == "incident_angle") {
    h.inTheta = Stated{HeaderNumber(words, 0, key, name, number), number, "#incident_angle"};
    h.inPhi = Stated{HeaderNumber(words, 1, key, name, number), number, "#incident_angle"};
  } else if (key == "upphi") {
    h.upPhi = Stated{HeaderNumber(words, 0, key, name, number), number, "#upphi"};
  } else if (key == "sample_name") {
    std::string s(Trim(rest));
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    incidence.sampleName = s;
  } else if (key == "colorimetry") {
    const std::string c = words.empty() ? std::string() : Lower(words[0]);
    if (c == "cie-xyz") h.xyz = true;
    else if (c == "cie-y") h.xyz = false;
    else throw InputError(name, number, "#colorimetry must be CIE-Y or CIE-XYZ");
  } else if (key == "front_integral" || key == "integrated_value" || key == "incident_and_front_integral") {
    h.calibrations.push_back(ReadCalibration(key, words, rest, name, number));
  }
}

// Refuses the options that only column files take.
void RefuseColumnOptions(const ReadOptions& options, const std::string& name) {
  const std::pair<bool, const char*> given[] = {
      {!options.select.empty(), "--select"},       {!options.columns.empty(), "--columns"},
      {!options.angles.empty(), "--angles"},       {!options.value.empty(), "--value"},
      {!options.valueColumn.empty(), "--value-column"}, {!options.polarisation.empty(), "--polarisation"},
      {options.skipRows >= 0, "--skip-rows"},
  };
  for (const auto& [is, option] : given) {
    if (is) {
      throw InputError(name, 0,
                       fmt::format("{} does not apply to a goniometer file (one incidence, lines of theta phi value "
                                   "in degrees, the quantity on its #format line): leave it out",
                                   option));
    }
  }
}

// A finite difference of two header or data angles, or a refusal naming both.
double Difference(double a, double b, const std::string& what, const Stated& by, const std::string& name,
                  long long line) {
  // Two finite angles of opposite sign and huge size can still overflow here, so the result is
  // tested and not only the inputs.
  const double d = a - b;
  if (!std::isfinite(d)) {
    throw InputError(name, line, fmt::format("{} - {} (line {}) is not a finite angle", what, by.key, by.line));
  }
  return d;
}

// Scales a relative DSF so that its integral over the measured front
// hemisphere equals the stated one.
void Calibrate(MeasuredIncidence& m, const Calibration& c, const std::string& unit, ReadRecord& record) {
  // Each front direction becomes the point (sin t cos p, sin t sin p) in the unit disc, with the
  // BSDF as its height; the volume over the triangulated points is the integral wanted.
  std::vector<PlanePoint> front;
  double farthest = 0;
  for (const ScatterSample& s : m.samples) {
    // Directions at or below the surface would fold back onto the same disc, as sin 100° equals
    // sin 80°, and be mixed up with the front ones.
    if (s.thetaS >= 90) continue;
    const double t = s.thetaS * kRadiansPerDegree, p = s.phiS * kRadiansPerDegree;
    front.push_back({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), s.bsdf});
    farthest = std::max(farthest, s.thetaS);
  }
  // The DSF over solid angle is the BSDF over the projected plane.
  const double measured = front.size() >= 3 ? Triangulation(front).Integral() : 0.0;
  // Fewer than three front points leave `measured` at zero and end here too, so the division below
  // never meets a zero.
  if (!(measured > 0) || !std::isfinite(measured)) {
    throw InputError(m.file, c.line,
                     "the samples on the front side span no area to integrate, so the stated integral can't calibrate "
                     "them");
  }
  // With a stated integral of 0.5 and a measured one of 4 the factor is 0.125. It applies to every
  // sample, including those behind the surface that took no part in the integral.
  const double factor = c.integral / measured;
  for (ScatterSample& s : m.samples) s.bsdf *= factor;
  record.scale = factor;
  record.notes.push_back(fmt::format("the values in {} are a relative DSF, scaled by {:.6g} so that their integral over "
                                     "the measured front hemisphere (theta_s up to {:g} degrees) equals {:.6g}, as "
                                     "{} (line {}) states",
                                     unit, factor, farthest, c.integral, c.text, c.line));
}

// The header lines into `h`, the data lines as they are: the header may
// follow them.
std::vector<Pending> ReadLines(TextLines& lines, Header& h, MeasuredIncidence& incidence) {
  std::vector<Pending> pending;
  std::string_view text;
  std::vector<std::string_view> fields;
  while (lines.Next(text)) {
    const std::string_view line = Trim(text);
    if (line.empty()) continue;
    const long long number = lines.Number();
    if (line.front() == '#') {
      ReadHeaderLine(line, number, lines.Name(), h, incidence);
      continue;
    }
    SplitFields(line, Separator::kSpace, fields);
    // Evaluated for each line, because a #colorimetry line may have come just before it.
    const std::size_t expected = h.xyz ? 5 : 3;
    double values[5];
    std::size_t parsed = 0;
    while (parsed < fields.size() && parsed < expected) {
      const std::optional<double> v = ParseNumber(fields[parsed]);
      if (!v) break;
      values[parsed++] = *v;
    }
    // Both tests are needed: the first refuses missing or extra fields, the second a field that is
    // not a number. Parsing stops at `expected`, which keeps `values` within its five slots.
    if (fields.size() != expected || parsed != expected) {
      throw InputError(lines.Name(), number,
                       fmt::format("expected {} numbers ({}), got \"{}\"", expected,
                                   h.xyz ? "theta phi X Y Z" : "theta phi value", line));
    }
    // With CIE-XYZ the Y channel is the photometric value.
    pending.push_back(Pending{values[0], values[1], h.xyz ? values[3] : values[2], number});
  }
  return pending;
}

// What the header must hold once every line is read; the incidence from
// --incidence when the file names none.
void CheckHeader(Header& h, const ReadOptions& options, const std::string& name) {
  if (!h.quantity) throw InputError(name, 0, "no #format line (such as \"#format: theta phi BRDF\")");
  if (h.quantity->detector && h.calibrations.empty()) {
    throw InputError(name, h.formatLine,
                     fmt::format("#format names the raw detector quantity {}: such data is not calibrated; convert it "
                                 "to BSDF, BRDF, BTDF or DSF first, or state its integral over the front hemisphere "
                                 "with a #front_integral line",
                                 h.quantity->name));
  }
  if (options.incidence) {
    const std::optional<Stated>& named = h.inTheta ? h.inTheta : h.inPhi;
    if (named) {
      throw InputError(name, named->line,
                       fmt::format("--incidence is for a file that names no incidence, and this one gives {}: leave "
                                   "--incidence out",
                                   named->key));
    }
    h.inTheta = Stated{options.incidence->first, 0, "--incidence"};
    h.inPhi = Stated{options.incidence->second, 0, "--incidence"};
  }
  if (!h.inTheta || !h.inPhi) {
    throw InputError(name, 0, "no incidence: give #intheta and #inphi, or #incident_angle THETA PHI, or --incidence "
                              "THETA,PHI");
  }
}

// Whether two incidences, as the header writes them, are one.
bool SameIncidence(double theta, double phi, double thetaI, double phiI) {
  return std::fabs(theta - thetaI) <= kCalibrationIncidenceTolerance &&
         (std::fabs(thetaI) <= kCalibrationIncidenceTolerance ||
          std::fabs(std::remainder(phi - phiI, 360.0)) <= kCalibrationIncidenceTolerance);
}

// The calibration the file's values take: the most specific of its lines
// (the first of those as specific), a line that names another incidence
// never. The choice is noted when there was one to make.
Calibration ChooseCalibration(const Header& h, const std::string& name, std::vector<std::string>& notes) {
  std::vector<const Calibration*> usable;
  for (const Calibration& c : h.calibrations) {
    if (c.incidence && !SameIncidence(c.incidence->first, c.incidence->second, h.inTheta->value, h.inPhi->value)) {
      notes.push_back(fmt::format("{} (line {}) names the incidence ({:g}, {:g}), not this file's ({:g}, {:g}): not "
                                  "used",
                                  c.text, c.line, c.incidence->first, c.incidence->second, h.inTheta->value,
                                  h.inPhi->value));
      continue;
    }
    usable.push_back(&c);
  }
  if (usable.empty()) {
    const Calibration& c = h.calibrations.front();
    throw InputError(name, c.line,
                     fmt::format("{} names the incidence ({:g}, {:g}), not this file's ({:g}, {:g}), and no other line "
                                 "states the calibration: correct the line, or add #front_integral F",
                                 c.text, c.incidence->first, c.incidence->second, h.inTheta->value, h.inPhi->value));
  }
  const Calibration* chosen = usable.front();
  for (const Calibration* c : usable) {
    if (c->specificity > chosen->specificity) chosen = c;
  }
  if (usable.size() > 1) {
    std::string others;
    for (const Calibration* c : usable) {
      if (c == chosen) continue;
      const bool same = std::fabs(c->integral - chosen->integral) <= 1e-9 * chosen->integral;
      others += fmt::format("{}{} (line {}) gives {:.6g}{}", others.empty() ? "" : "; ", c->text, c->line, c->integral,
                            same ? " too" : " instead");
    }
    notes.push_back(fmt::format("calibrated by {} (line {}), the most specific of the file's {} calibration lines; {}",
                                chosen->text, chosen->line, usable.size(), others));
  }
  return *chosen;
}

// The incidence in the sample's frame, on the node within the tolerance.
void SetIncidence(const Header& h, const ReadOptions& options, MeasuredIncidence& incidence) {
  // A negative polar angle is the signed in-plane form: the source lies on
  // the other side of the normal.
  double theta = h.inTheta->value, phi = h.inPhi->value;
  // For example, theta -30 with phi 10 becomes theta 30 with phi 190. The flip comes before the
  // range test, so -95 is refused just like 95.
  if (theta < 0) {
    theta = -theta;
    phi += 180;
  }
  if (theta >= 90) {
    throw InputError(incidence.file, 0, fmt::format("the incidence theta = {:g} lies on or below the surface", theta));
  }
  phi = Difference(phi, h.upPhi.value, "the incidence azimuth " + h.inPhi->key, h.upPhi, incidence.file, h.inPhi->line);
  IncidenceGroups group(options.incidenceTolerance);
  // At the normal the azimuth has no meaning, so within the tolerance it is set to 0 and whatever
  // the file states there is dropped. This is the only direction put into the group, hence index 0
  // below.
  group.Find(theta, theta <= options.incidenceTolerance ? 0.0 : WrapDegrees(phi));
  const IncidenceGroups::Settled settled = group.Settle(0);
  incidence.thetaI = settled.thetaI;
  incidence.phiI = settled.phiI;
  if (!settled.note.empty()) incidence.notes.push_back(settled.note);
}

}  // namespace

// True if some line of `head` begins with "#format", in any case and after any blanks. Splitting
// at either line-end character turns a CR LF pair into an extra empty line, which does no harm.
bool LooksLikeGoniometer(const std::string& head) {
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find_first_of("\r\n", start);
    const std::string line = Lower(Trim(std::string_view(head).substr(start, end - start)));
    if (line.rfind("#format", 0) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

MeasurementRead ReadGoniometerFile(std::istream& in, const std::string& name, const ReadOptions& options) {
  RefuseColumnOptions(options, name);
  MeasurementRead read;
  read.record.file = name;
  read.record.layout = "goniometer";
  MeasuredIncidence& incidence = read.incidences.emplace_back();
  incidence.file = name;
  Header h;
  TextLines lines(in, name);
  const std::vector<Pending> pending = ReadLines(lines, h, incidence);
  CheckHeader(h, options, name);
  SetIncidence(h, options, incidence);
  const ValueConversion conversion{h.quantity->kind, 1.0};
  for (const Pending& p : pending) {
    const double phiS = Difference(p.phi, h.upPhi.value, "phi_s", h.upPhi, name, p.line);
    AddSample(incidence, conversion, p.theta, phiS, p.value, p.line, options.strict);
  }
  read.record.rows = static_cast<long long>(pending.size());
  read.record.format = FormatDescription(Separator::kSpace, lines.HadByteOrderMark());
  read.record.columns = {{"theta", "theta_s", "deg", "the goniometer layout"},
                         {"phi", "phi_s", "deg", "the goniometer layout"},
                         {h.xyz ? "Y (of X Y Z)" : "value", "value", h.quantity->detector ? h.quantity->name : "", "#format"}};
  read.record.valueColumn = read.record.columns.back().name;
  read.record.quantity = h.quantity->detector ? "dsf" : Lower(h.quantity->name);
  read.record.quantityFrom = "#format";
  if (h.quantity->detector) {
    const Calibration calibration = ChooseCalibration(h, name, read.record.notes);
    read.record.quantityFrom = "#format and " + calibration.text;
    Calibrate(incidence, calibration, h.quantity->name, read.record);
  }
  return read;
}

// The one incidence without its record. ReadGoniometerFile adds exactly one or throws, so front()
// exists, and moving it out of the temporary result spares a copy of the samples.
MeasuredIncidence ReadGoniometer(std::istream& in, const std::string& name, const ReadOptions& options) {
  return std::move(ReadGoniometerFile(in, name, options).incidences.front());
}

}  // namespace tqln::tool
