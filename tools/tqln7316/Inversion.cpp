#include "tools/tqln7316/Inversion.h"

#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <limits>
#include <utility>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Points of the Gauss-Legendre rule on each segment: exact for polynomials
// of degree 15, far finer than the segments need for smooth densities.
constexpr unsigned kGaussPoints = 8;
using SegmentRule = boost::math::quadrature::gauss<double, kGaussPoints>;
// Newton steps stop once a step changes x by less than 2^-40 of it, about
// 1e-12: 1e-10 degrees for the widest angles.
constexpr int kQuantileBits = std::numeric_limits<double>::digits - 12;
constexpr std::uintmax_t kMaxNewtonSteps = 200;

// Polar segments are this wide (degrees); azimuth segments one degree.
constexpr double kPolarSegment = 0.05;
constexpr int kAzimuthSegments = 360;
// Points of the periodic trapezoid rule over the azimuth, which converges
// geometrically for smooth periodic integrands.
constexpr int kTurnPoints = 256;
constexpr double kFullTurn = 360.0;

}  // namespace

double GaussLegendre8(const Density& f, double a, double b) { return SegmentRule::integrate(f, a, b); }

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
  const double a = start, b = boundaries_[i];
  const double fa = cumulative_[i - 1], fb = cumulative_[i];
  if (fb == fa) return a;
  // Newton steps from the linear guess, kept within the segment: a step that
  // would leave it, or a density of 0, bisects instead.
  const double guess = a + (b - a) * (target - fa) / (fb - fa);
  auto miss = [&](double x) {
    return std::make_pair(fa + GaussLegendre8(density_, start, x) - target, density_(x));
  };
  std::uintmax_t steps = kMaxNewtonSteps;
  return boost::math::tools::newton_raphson_iterate(miss, guess, a, b, kQuantileBits, steps);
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
