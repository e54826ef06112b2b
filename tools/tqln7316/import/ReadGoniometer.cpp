#include "tools/tqln7316/import/ReadGoniometer.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "tools/tqln7316/import/TextFields.h"

namespace tqln::tool {
namespace {

// The quantity the #format line names, or a refusal.
ValueKind QuantityOf(const std::string& token, const std::string& name, int line) {
  const std::string q = Lower(token);
  if (q == "bsdf" || q == "brdf" || q == "btdf") return ValueKind::kBsdf;
  if (q == "dsf") return ValueKind::kDsf;
  if (token.find('[') != std::string::npos) {
    throw InputError(name, line,
                     fmt::format("#format names the raw detector quantity {}: such data is not calibrated; convert it "
                                 "to BSDF, BRDF, BTDF or DSF first",
                                 token));
  }
  throw InputError(name, line, fmt::format("#format names the unknown quantity \"{}\"; expected BSDF, BRDF, BTDF or DSF", token));
}

double HeaderNumber(const std::vector<std::string>& words, std::size_t i, const std::string& key,
                    const std::string& name, int line) {
  const std::optional<double> v = i < words.size() ? ParseNumber(words[i]) : std::nullopt;
  if (!v || !std::isfinite(*v)) throw InputError(name, line, fmt::format("#{} needs a finite angle in degrees", key));
  return *v;
}

}  // namespace

bool LooksLikeGoniometer(const std::string& head) {
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find('\n', start);
    const std::string line = Lower(Trim(std::string_view(head).substr(start, end - start)));
    if (line.rfind("#format", 0) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

MeasuredIncidence ReadGoniometer(std::istream& in, const std::string& name, const ReadOptions& options) {
  MeasuredIncidence incidence;
  incidence.file = name;
  std::optional<ValueKind> kind;
  std::optional<double> inTheta, inPhi;
  double upPhi = 0;
  bool xyz = false;
  // Data lines before their header can't be converted yet; they wait here.
  struct Pending {
    double theta, phi, value;
    int line;
  };
  std::vector<Pending> pending;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::string_view line = Trim(text);
    if (line.empty()) continue;
    if (line.front() == '#') {
      // "#key: words" or "#key words"; unknown keys are comments.
      std::string body(Trim(line.substr(1)));
      const std::size_t keyEnd = body.find_first_of(": \t");
      const std::string key = Lower(body.substr(0, keyEnd));
      std::string rest = keyEnd == std::string::npos ? std::string() : body.substr(keyEnd);
      if (!rest.empty() && rest.front() == ':') rest.erase(0, 1);
      const std::vector<std::string> words = SplitFields(rest, Separator::kSpace);
      if (key == "format") {
        if (words.size() != 3 || Lower(words[0]) != "theta" || Lower(words[1]) != "phi") {
          // A raw detector unit anywhere on the line is the more useful refusal.
          for (const auto& w : words) {
            if (w.find('[') != std::string::npos) QuantityOf(w, name, number);
          }
          throw InputError(name, number, "#format must read \"theta phi BSDF\" (or BRDF, BTDF, DSF)");
        }
        kind = QuantityOf(words[2], name, number);
      } else if (key == "intheta") {
        inTheta = HeaderNumber(words, 0, key, name, number);
      } else if (key == "inphi") {
        inPhi = HeaderNumber(words, 0, key, name, number);
      } else if (key == "incident_angle") {
        inTheta = HeaderNumber(words, 0, key, name, number);
        inPhi = HeaderNumber(words, 1, key, name, number);
      } else if (key == "upphi") {
        upPhi = HeaderNumber(words, 0, key, name, number);
      } else if (key == "sample_name") {
        std::string s(Trim(rest));
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
        incidence.sampleName = s;
      } else if (key == "colorimetry") {
        const std::string c = words.empty() ? std::string() : Lower(words[0]);
        if (c == "cie-xyz") xyz = true;
        else if (c == "cie-y") xyz = false;
        else throw InputError(name, number, "#colorimetry must be CIE-Y or CIE-XYZ");
      }
      continue;
    }
    const std::vector<std::string> fields = SplitFields(line, Separator::kSpace);
    const std::size_t expected = xyz ? 5 : 3;
    std::vector<double> values;
    for (const auto& f : fields) {
      const std::optional<double> v = ParseNumber(f);
      if (!v) break;
      values.push_back(*v);
    }
    if (fields.size() != expected || values.size() != expected) {
      throw InputError(name, number,
                       fmt::format("expected {} numbers ({}), got \"{}\"", expected,
                                   xyz ? "theta phi X Y Z" : "theta phi value", std::string(line)));
    }
    // With CIE-XYZ the Y channel is the photometric value.
    pending.push_back(Pending{values[0], values[1], xyz ? values[3] : values[2], number});
  }
  if (!kind) throw InputError(name, 0, "no #format line (such as \"#format: theta phi BRDF\")");
  if (!inTheta || !inPhi) {
    throw InputError(name, 0, "no incidence: give #intheta and #inphi, or #incident_angle THETA PHI");
  }
  // A negative polar angle is the signed in-plane form: the source lies on
  // the other side of the normal.
  double theta = *inTheta, phi = *inPhi;
  if (theta < 0) {
    theta = -theta;
    phi += 180;
  }
  if (theta >= 90) throw InputError(name, 0, fmt::format("the incidence theta = {:g} lies on or below the surface", theta));
  incidence.thetaI = theta;
  // At normal incidence the source's azimuth means nothing.
  incidence.phiI = theta == 0 ? 0.0 : WrapDegrees(phi - upPhi);
  for (const Pending& p : pending) {
    AddSample(incidence, *kind, p.theta, p.phi - upPhi, p.value, p.line, options.strict);
  }
  return incidence;
}

}  // namespace tqln::tool
