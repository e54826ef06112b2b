#include "tools/tqln7316/Inversion.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Nodes and weights of 8-point Gauss-Legendre on [-1, 1].
constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// Polar segments are this wide (degrees); azimuth segments one degree.
constexpr double kPolarSegment = 0.05;
constexpr int kAzimuthSegments = 360;
// Points of the periodic trapezoid rule over the azimuth, which converges
// geometrically for smooth periodic integrands.
constexpr int kTurnPoints = 256;
constexpr double kFullTurn = 360.0;

}  // namespace

double GaussLegendre8(const Density& f, double a, double b) {
  const double half = 0.5 * (b - a), mid = 0.5 * (a + b);
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += kWeights[i] * (f(mid - half * kNodes[i]) + f(mid + half * kNodes[i]));
  return sum * half;
}

double IntegrateGeometric(const Density& f, double reach) {
  constexpr int kSegments = 60;
  constexpr double kRatio = 0.75;  // each segment toward 0 is this much shorter
  double sum = 0, hi = reach;
  for (int i = 0; i < kSegments; ++i) {
    const double lo = hi * kRatio;
    sum += GaussLegendre8(f, lo, hi);
    hi = lo;
  }
  return sum + GaussLegendre8(f, 0, hi);  // what is left near 0 is tiny
}

CumulativeDistribution::CumulativeDistribution(Density density, double lo, double hi, int segments)
    : density_(std::move(density)), lo_(lo), hi_(hi), step_((hi - lo) / segments) {
  cumulative_.resize(static_cast<std::size_t>(segments) + 1);
  cumulative_[0] = 0;
  for (int i = 0; i < segments; ++i) {
    const double a = lo_ + i * step_, b = i + 1 == segments ? hi_ : lo_ + (i + 1) * step_;
    cumulative_[i + 1] = cumulative_[i] + GaussLegendre8(density_, a, b);
  }
}

double CumulativeDistribution::At(double x) const {
  if (x <= lo_) return 0;
  if (x >= hi_) return Total();
  const auto i = std::min(static_cast<std::size_t>((x - lo_) / step_), cumulative_.size() - 2);
  return cumulative_[i] + GaussLegendre8(density_, lo_ + static_cast<double>(i) * step_, x);
}

double CumulativeDistribution::Quantile(double fraction) const {
  const double target = fraction * Total();
  if (target <= 0) return lo_;
  // The first boundary at or above the target closes the segment it lies in.
  const auto upper = std::lower_bound(cumulative_.begin(), cumulative_.end(), target);
  if (upper == cumulative_.end()) return hi_;
  const auto i = static_cast<std::size_t>(upper - cumulative_.begin());
  if (i == 0) return lo_;
  double a = lo_ + static_cast<double>(i - 1) * step_;
  double b = i + 1 == cumulative_.size() ? hi_ : lo_ + static_cast<double>(i) * step_;
  const double fa = cumulative_[i - 1], fb = cumulative_[i];
  if (fb == fa) return a;
  // Start from the linear guess and keep a bracket; a Newton step that leaves
  // it, or a density of 0, falls back to bisection.
  double x = a + (b - a) * (target - fa) / (fb - fa);
  for (int iteration = 0; iteration < 200 && b - a > kQuantileTolerance; ++iteration) {
    const double value = cumulative_[i - 1] + GaussLegendre8(density_, lo_ + static_cast<double>(i - 1) * step_, x) - target;
    if (value == 0) return x;
    if (value > 0) b = x; else a = x;
    const double slope = density_(x);
    double next = slope > 0 ? x - value / slope : 0.5 * (a + b);
    if (!(next > a && next < b)) next = 0.5 * (a + b);
    if (std::fabs(next - x) < kQuantileTolerance) return next;
    x = next;
  }
  return x;
}

double PolarDensity(const NodeModel& model, double thetaDeg) {
  const double sine = std::sin(thetaDeg * kRadiansPerDegree);
  if (model.isotropic) return sine * kFullTurn * model.Density(thetaDeg, 0);
  double sum = 0;
  for (int i = 0; i < kTurnPoints; ++i) sum += model.Density(thetaDeg, kFullTurn * i / kTurnPoints);
  return sine * sum * (kFullTurn / kTurnPoints);
}

std::array<double, kPolarQuantileCount> PolarQuantiles(const NodeModel& model) {
  const double top = model.parameters.maxAngle;
  const int segments = std::max(1, static_cast<int>(std::ceil(top / kPolarSegment)));
  const CumulativeDistribution cdf([&](double t) { return PolarDensity(model, t); }, 0, top, segments);
  std::array<double, kPolarQuantileCount> p{};
  p[0] = 0;
  for (int k = 1; k < kPolarQuantileCount; ++k) p[k] = cdf.Quantile(k / 100.0);
  return p;
}

std::array<double, kAzimuthColumnCount> AzimuthRowQuantiles(const NodeModel& model, int row) {
  std::array<double, kAzimuthColumnCount> q{};
  for (int c = 0; c < kAzimuthColumnCount; ++c) q[c] = c;  // even spread
  const double lo = row, hi = std::min<double>(row + 1, model.parameters.maxAngle);
  // A row beyond the cut-off gets no rays, and an isotropic model spreads
  // every row evenly.
  if (hi <= lo || model.isotropic) return q;
  auto bandDensity = [&](double phi) {
    return GaussLegendre8([&](double t) { return model.Density(t, phi) * std::sin(t * kRadiansPerDegree); }, lo, hi);
  };
  const CumulativeDistribution cdf(bandDensity, 0, kFullTurn, kAzimuthSegments);
  if (!(cdf.Total() > 0)) return q;  // the density underflows this far out
  for (int c = 1; c < kAzimuthColumnCount - 1; ++c) q[c] = cdf.Quantile(c / kFullTurn);
  return q;
}

}  // namespace tqln::tool
