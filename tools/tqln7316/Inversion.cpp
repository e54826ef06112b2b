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

namespace {
std::vector<double> EvenBoundaries(double lo, double hi, int segments) {
  std::vector<double> b(static_cast<std::size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) b[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / segments;
  b.back() = hi;
  return b;
}
}  // namespace

CumulativeDistribution::CumulativeDistribution(Density density, double lo, double hi, int segments)
    : CumulativeDistribution(std::move(density), EvenBoundaries(lo, hi, segments)) {}

CumulativeDistribution::CumulativeDistribution(Density density, std::vector<double> boundaries)
    : density_(std::move(density)), boundaries_(std::move(boundaries)) {
  cumulative_.resize(boundaries_.size());
  cumulative_[0] = 0;
  for (std::size_t i = 0; i + 1 < boundaries_.size(); ++i) {
    cumulative_[i + 1] = cumulative_[i] + GaussLegendre8(density_, boundaries_[i], boundaries_[i + 1]);
  }
}

double CumulativeDistribution::At(double x) const {
  if (x <= boundaries_.front()) return 0;
  if (x >= boundaries_.back()) return Total();
  // The segment [b[i], b[i + 1]) that holds x.
  const auto i = static_cast<std::size_t>(std::upper_bound(boundaries_.begin(), boundaries_.end(), x) -
                                          boundaries_.begin()) - 1;
  return cumulative_[i] + GaussLegendre8(density_, boundaries_[i], x);
}

double CumulativeDistribution::Quantile(double fraction) const {
  const double target = fraction * Total();
  if (target <= 0) return boundaries_.front();
  // The first boundary at or above the target closes the segment it lies in.
  const auto upper = std::lower_bound(cumulative_.begin(), cumulative_.end(), target);
  if (upper == cumulative_.end()) return boundaries_.back();
  const auto i = static_cast<std::size_t>(upper - cumulative_.begin());
  if (i == 0) return boundaries_.front();
  const double start = boundaries_[i - 1];
  double a = start, b = boundaries_[i];
  const double fa = cumulative_[i - 1], fb = cumulative_[i];
  if (fb == fa) return a;
  // Start from the linear guess and keep a bracket; a Newton step that leaves
  // it, or a density of 0, falls back to bisection.
  double x = a + (b - a) * (target - fa) / (fb - fa);
  for (int iteration = 0; iteration < 200 && b - a > kQuantileTolerance; ++iteration) {
    const double value = fa + GaussLegendre8(density_, start, x) - target;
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

std::vector<double> RefinedNearZero(double top, double step) {
  constexpr int kHalvings = 24;  // down to step / 2^24
  std::vector<double> b{0.0};
  for (int i = kHalvings; i >= 1; --i) b.push_back(std::min(top, std::ldexp(step, -i)));
  for (double x = step; x < top; x += step) b.push_back(x);
  b.push_back(top);
  // Drop repeats where the top cuts the steps short.
  b.erase(std::unique(b.begin(), b.end(), [](double u, double v) { return !(v > u); }), b.end());
  return b;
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
  const CumulativeDistribution cdf([&](double t) { return PolarDensity(model, t); }, RefinedNearZero(top, kPolarSegment));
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
  // Row 0 holds the peak at theta = 0, where the density may change far
  // faster than over a degree: its band is split geometrically toward 0.
  const std::vector<double> band = row == 0 ? RefinedNearZero(hi, hi) : std::vector<double>{lo, hi};
  auto bandDensity = [&](double phi) {
    const Density f = [&](double t) { return model.Density(t, phi) * std::sin(t * kRadiansPerDegree); };
    double sum = 0;
    for (std::size_t i = 0; i + 1 < band.size(); ++i) sum += GaussLegendre8(f, band[i], band[i + 1]);
    return sum;
  };
  const CumulativeDistribution cdf(bandDensity, 0, kFullTurn, kAzimuthSegments);
  if (!(cdf.Total() > 0)) return q;  // the density underflows this far out
  for (int c = 1; c < kAzimuthColumnCount - 1; ++c) q[c] = cdf.Quantile(c / kFullTurn);
  return q;
}

}  // namespace tqln::tool
