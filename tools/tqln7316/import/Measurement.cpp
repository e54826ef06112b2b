#include "tools/tqln7316/import/Measurement.h"

#include <cmath>

#include <fmt/format.h>

#include "host/PrintableText.h"
#include "scatter/Angles.h"

namespace tqln::tool {

InputError::InputError(const std::string& file, long long line, const std::string& reason)
    : std::invalid_argument(host::PrintableText(line > 0 ? file + ":" + std::to_string(line) + ": " + reason
                                                         : file + ": " + reason)) {}

double WrapDegrees(double deg) {
  double w = std::fmod(deg, 360.0);
  if (w < 0) w += 360.0;
  // fmod of a tiny negative angle can round up to 360 itself.
  return w >= 360.0 ? 0.0 : w;
}

Direction SampleDirection(double thetaDeg, double phiDeg) {
  const double t = thetaDeg * kRadiansPerDegree, p = phiDeg * kRadiansPerDegree;
  return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

void AddSample(MeasuredIncidence& incidence, ValueConversion conversion, double thetaS, double phiS, double value,
               long long line, bool strict) {
  ++incidence.rows;
  if (!std::isfinite(thetaS) || !std::isfinite(phiS)) {
    throw InputError(incidence.file, line, "the scatter angles must be finite numbers");
  }
  if (thetaS < 0 || thetaS > 180) {
    throw InputError(incidence.file, line, fmt::format("theta_s = {:g} lies outside 0 to 180 degrees", thetaS));
  }
  auto skip = [&](const char* reason) {
    if (strict) throw InputError(incidence.file, line, std::string(reason) + " (refused with --strict)");
    ++incidence.skipped[reason];
  };
  if (std::isnan(value)) return skip("the value is NaN");
  if (value < 0) return skip("the value is negative");
  if (std::isinf(value)) return skip("the value is infinite");
  // A zero is a reading below the instrument's floor, not an error, but has
  // no logarithm to interpolate: it is counted, never refused.
  if (value == 0) {
    ++incidence.skipped["the value is 0 (below the instrument's floor)"];
    return;
  }
  // A percentage or a calibration: a product that may overflow for a value
  // near the largest double.
  double bsdf = value * conversion.factor;
  if (!std::isfinite(bsdf)) return skip("the value is infinite");
  if (conversion.kind == ValueKind::kDsf) {
    const double c = std::fabs(std::cos(thetaS * kRadiansPerDegree));
    // At grazing scatter the cosine vanishes and the DSF says nothing of the BSDF.
    if (!(c > 1e-9)) {
      ++incidence.skipped["a DSF at theta_s = 90 degrees gives no BSDF"];
      return;
    }
    bsdf = bsdf / c;
  } else if (conversion.kind == ValueKind::kReflectanceFactor) {
    bsdf = bsdf / kPi;
  }
  incidence.samples.push_back(ScatterSample{thetaS, WrapDegrees(phiS), bsdf, line});
}

}  // namespace tqln::tool
