#include "tools/tqln7316/import/FitTrust.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {
namespace {

// Angles within this many degrees are one row or column of the grid.
constexpr double kSameAngle = 1e-6;

std::vector<double> Distinct(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::vector<double> out;
  for (double v : values) {
    if (out.empty() || v - out.back() > kSameAngle) out.push_back(v);
  }
  return out;
}

// The spacing of sorted distinct `values` at x: between the last value at
// or below x and the first above it; at either end the spacing of the end
// pair. 0 with fewer than two values.
double StepAt(const std::vector<double>& values, double x) {
  if (values.size() < 2) return 0;
  const auto above = std::upper_bound(values.begin(), values.end(), x + kSameAngle);
  if (above == values.begin()) return values[1] - values[0];
  if (above == values.end()) return values[values.size() - 1] - values[values.size() - 2];
  return *above - *(above - 1);
}

// The same round the turn: the gap between the azimuths on either side of
// x, from their offsets from x in (-180, 180].
double CircularStepAt(const std::vector<double>& azimuths, double x) {
  if (azimuths.empty()) return 0;
  if (azimuths.size() == 1) return 360;
  std::vector<double> offsets;
  for (double a : azimuths) offsets.push_back(std::remainder(a - x, 360.0));
  std::sort(offsets.begin(), offsets.end());
  const auto above = std::upper_bound(offsets.begin(), offsets.end(), kSameAngle);
  // Every azimuth on one side of x: the turn closes the gap.
  const double next = above == offsets.end() ? offsets.front() + 360 : *above;
  const double last = above == offsets.begin() ? offsets.back() - 360 : *(above - 1);
  return next - last;
}

std::string Magnitude(double v) { return fmt::format("{:.3g}", v); }

}  // namespace

PeakSampling SamplingAtPeak(const MeasuredIncidence& m, bool transmit) {
  PeakSampling p;
  const double thetaPeak = transmit ? 180 - m.thetaI : m.thetaI;
  const double phiPeak = WrapDegrees(m.phiI + 180);
  std::vector<double> thetas;
  thetas.reserve(m.samples.size());
  for (const ScatterSample& s : m.samples) thetas.push_back(s.thetaS);
  const std::vector<double> rows = Distinct(thetas);
  p.thetaStepDeg = StepAt(rows, thetaPeak);
  if (rows.empty()) return p;
  // The columns of the row nearest the peak (at normal incidence, or with a
  // hole about the peak, the first ring out) and of the rows beside it,
  // which hold the columns a hole takes from it; the step across on it.
  const auto nearest = std::min_element(rows.begin(), rows.end(), [&](double a, double b) {
    return std::fabs(a - thetaPeak) < std::fabs(b - thetaPeak);
  });
  std::vector<double> phis;
  for (const ScatterSample& s : m.samples) {
    if (std::fabs(s.thetaS - *nearest) <= p.thetaStepDeg + kSameAngle) phis.push_back(s.phiS);
  }
  const double fromAxis = std::min(*nearest, 180 - *nearest);
  p.acrossStepDeg = CircularStepAt(Distinct(phis), phiPeak) * std::sin(fromAxis * kRadiansPerDegree);
  return p;
}

double LobeWidthDeg(const ModelParameters& m) {
  // The floor alone has no lobe to be wide.
  if (!HasLobe(m)) return 0;
  // Harvey-Shack b0 (1 + (rho/l)^2)^(s/2) halves at l sqrt(2^(-2/s) - 1);
  // ABg A / (B + rho^g) at rho^g = B.
  const double half = m.kind == ModelKind::kAbg ? std::pow(m.b, 1 / m.g) : m.l * std::sqrt(std::pow(2.0, -2 / m.s) - 1);
  return 2 * std::asin(std::min(1.0, half)) * kDegreesPerRadian;
}

bool BridgingDiffers(const IncidenceFunction& f) {
  // NaN (not bridged) compares false.
  return std::fabs(f.tisLinear - f.tisLog) > kBridgingSpread * f.tis;
}

double BridgingSpread(const IncidenceFunction& f) { return std::fabs(f.tisLinear - f.tisLog) / f.tis; }

std::string SamplingPhrase(const IncidenceFunction& f) {
  return fmt::format("the samples step {:.3g} degrees in theta_s and {:.3g} across at the peak, the lobe is {:.3g} degrees "
                     "wide at half height",
                     f.peakThetaStepDeg, f.peakAcrossStepDeg, LobeWidthDeg(f.fit.model));
}

std::vector<std::string> DegenerateFitReasons(const IncidenceFunction& f) {
  std::vector<std::string> reasons;
  // The floor alone is pinned by every sample.
  if (f.points.empty() || !HasLobe(f.fit.model)) return reasons;
  double nearest = HUGE_VAL, farthest = 0;
  for (const LobeFitPoint& p : f.points) {
    nearest = std::min(nearest, p.rho);
    farthest = std::max(farthest, p.rho);
  }
  const ModelParameters& m = f.fit.model;
  const bool abg = m.kind == ModelKind::kAbg;
  // The shoulder and the peak in either form: ABg's A / (B + rho^g) is
  // Harvey-Shack-like with l = B^(1/g), b0 = A / B and s = -g.
  const double shoulder = abg ? std::pow(m.b, 1 / m.g) : m.l;
  const double peak = abg ? m.a / m.b : m.b0;
  const double slope = abg ? -m.g : m.s;
  const std::string shoulderName = abg ? "B^(1/g)" : "l";
  if (!(peak <= kAbsurdPeak)) reasons.push_back(fmt::format("a peak of {} /sr", Magnitude(peak)));
  if (!(std::fabs(slope) <= kAbsurdSlope)) reasons.push_back(fmt::format("a far slope of {}", Magnitude(slope)));
  // One phrase for the shoulder: where it lies against the samples, else
  // its magnitude.
  if (shoulder * kShoulderMargin < nearest) {
    reasons.push_back(fmt::format("the shoulder {} = {} far inside the nearest sample ({} from the specular direction in direction cosines)", shoulderName,
                                  Magnitude(shoulder), Magnitude(nearest)));
  } else if (shoulder > kShoulderMargin * farthest) {
    reasons.push_back(fmt::format("the shoulder {} = {} far beyond the farthest sample ({} from the specular direction in direction cosines)", shoulderName,
                                  Magnitude(shoulder), Magnitude(farthest)));
  } else if (!(shoulder >= kAbsurdShoulder)) {
    reasons.push_back(fmt::format("a shoulder {} = {}", shoulderName, Magnitude(shoulder)));
  }
  return reasons;
}

std::vector<std::string> IncidenceWarnings(const IncidenceFunction& f, const MeasuredSurface& surface) {
  std::vector<std::string> warnings;
  if (BridgingDiffers(f)) {
    const double width = LobeWidthDeg(f.fit.model);
    warnings.push_back(fmt::format(
        "{}: the TIS rests on how the gaps between samples are bridged, {:.5g} joined linearly and {:.5g} "
        "logarithmically, {:.0f} % apart (more than {:.0f} %); take the scalar as uncertain by that much",
        std::max(f.peakThetaStepDeg, f.peakAcrossStepDeg) > width
            ? "the sampling does not resolve the lobe (" + SamplingPhrase(f) + ")"
            : std::string("the samples do not pin the TIS down"),
        f.tisLinear, f.tisLog, 100 * BridgingSpread(f), 100 * kBridgingSpread));
  }
  // Where the plane of incidence is a mirror plane of the surface as the
  // tables take it, data that are not mirror symmetric about it are not what
  // the tables hold.
  if (PlaneOfIncidenceMirrors(f.thetaI, f.phiI, surface.Isotropic()) && f.mirrorAsymmetry >= 0 &&
      f.mirrorAsymmetry > std::max(0.1, 3 * f.fit.rmsLog)) {
    warnings.push_back(fmt::format("the data are not mirror symmetric about the plane of incidence ({:.0f} % rms in ln "
                                   "BSDF); the tables take the surface as symmetric about x and y",
                                   100 * f.mirrorAsymmetry));
  }
  return warnings;
}

}  // namespace tqln::tool
