#include "tools/tqln7316/synthesis/AdaptiveTabulation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

constexpr std::size_t kPoints = TabulatedIntensity::kAzimuthPoints;
// Where the polar density is this small against its largest, an error in it
// moves no entry and no figure (a tail that underflows, the last sliver of
// a ring that sinks below the surface): intervals there are not halved for
// their relative error.
constexpr double kNegligibleDensity = 1e-8;
// No interval is halved below this width, degrees: a step in the function
// would otherwise be chased to the last bit.
constexpr double kNarrowestStep = 1e-7;
// The most rings a node's grid holds (about 29 MB of values): a function
// with noise in it would otherwise fill memory.
constexpr std::size_t kMostRings = 10000;

struct Ring {
  std::vector<double> values;  // kPoints, phi in whole degrees
  double sum = 0;              // their sum, as TabulatedIntensity sums a ring
};

Ring RingAt(const std::vector<double>& values, std::size_t index) {
  Ring ring;
  const auto first = values.begin() + static_cast<std::ptrdiff_t>(index * kPoints);
  ring.values.assign(first, first + static_cast<std::ptrdiff_t>(kPoints));
  // Negative values count as 0, as TabulatedIntensity takes them.
  for (double& v : ring.values) {
    v = std::max(0.0, v);
    ring.sum += v;
  }
  return ring;
}

// The polar density of a ring, up to the constant 2 pi / kPoints: what the
// builder integrates.
double DensityOf(double thetaDeg, double ringSum) { return std::sin(thetaDeg * kRadiansPerDegree) * ringSum; }

// Whether the interpolation between lo and hi holds the function at their
// midpoint: its ring integral within kRingTolerance of the midpoint's, and
// every point within kPointTolerance of the ring's mean; neither where the
// density is negligible against the largest found so far.
bool Interpolates(const Ring& lo, const Ring& hi, double midDeg, const Ring& mid, double largestDensity) {
  const double density = std::max(DensityOf(midDeg, mid.sum), kNegligibleDensity * largestDensity);
  const double s = std::sin(midDeg * kRadiansPerDegree);
  if (s * std::fabs(mid.sum - 0.5 * (lo.sum + hi.sum)) > kRingTolerance * density) return false;
  double worst = 0;
  for (std::size_t c = 0; c < kPoints; ++c) {
    worst = std::max(worst, std::fabs(mid.values[c] - 0.5 * (lo.values[c] + hi.values[c])));
  }
  return s * worst * static_cast<double>(kPoints) <= kPointTolerance * density;
}

}  // namespace

AdaptiveIntensity TabulateAdaptively(const RingEvaluation& evaluate, double top) {
  auto evaluated = [&](const std::vector<double>& theta) {
    std::vector<double> values = evaluate(theta);
    if (values.size() != theta.size() * kPoints) {
      throw std::logic_error(fmt::format("{} rings were evaluated at {} points, not {}.", theta.size(), values.size(),
                                         theta.size() * kPoints));
    }
    return values;
  };
  std::map<double, Ring> grid;
  std::map<double, double> passed;  // the sums of the midpoints that passed
  double largestDensity = 0;
  std::vector<double> start = TabulatedIntensity::ThetaPoints(top);
  // The steps up to the top may end a rounding short of it: no interval
  // starts narrower than the narrowest step.
  start.erase(std::unique(start.begin(), start.end(), [](double a, double b) { return b - a <= kNarrowestStep; }),
              start.end());
  start.back() = top;
  const std::vector<double> startValues = evaluated(start);
  std::vector<std::pair<double, double>> pending;
  for (std::size_t i = 0; i < start.size(); ++i) {
    const Ring& ring = grid.emplace(start[i], RingAt(startValues, i)).first->second;
    largestDensity = std::max(largestDensity, DensityOf(start[i], ring.sum));
    if (i > 0) pending.emplace_back(start[i - 1], start[i]);
  }
  AdaptiveIntensity result;
  // A round a halving: every interval still in doubt is tested at its
  // midpoint, all of them in one evaluation.
  while (!pending.empty()) {
    std::vector<std::pair<double, double>> tested;
    std::vector<double> midpoints;
    for (const auto& [a, b] : pending) {
      if (b - a <= kNarrowestStep) continue;
      // Each test may add a ring to the grid.
      if (grid.size() + midpoints.size() >= kMostRings) {
        result.limited = true;
        break;
      }
      tested.emplace_back(a, b);
      midpoints.push_back(0.5 * (a + b));
    }
    if (midpoints.empty()) break;
    const std::vector<double> values = evaluated(midpoints);
    pending.clear();
    for (std::size_t j = 0; j < midpoints.size(); ++j) {
      const auto [a, b] = tested[j];
      const double m = midpoints[j];
      Ring ring = RingAt(values, j);
      largestDensity = std::max(largestDensity, DensityOf(m, ring.sum));
      if (Interpolates(grid.at(a), grid.at(b), m, ring, largestDensity)) {
        passed.emplace(m, ring.sum);
        continue;
      }
      grid.emplace(m, std::move(ring));
      pending.emplace_back(a, m);
      pending.emplace_back(m, b);
    }
  }

  std::vector<double> theta, values;
  theta.reserve(grid.size());
  values.reserve(grid.size() * kPoints);
  result.finestStep = top;
  for (const auto& [t, ring] : grid) {
    if (!theta.empty()) result.finestStep = std::min(result.finestStep, t - theta.back());
    theta.push_back(t);
    values.insert(values.end(), ring.values.begin(), ring.values.end());
    passed.emplace(t, ring.sum);
  }
  grid.clear();
  const auto tabulated = std::make_shared<const TabulatedIntensity>(std::move(theta), std::move(values));
  std::vector<double> ringTheta, rings;
  for (const auto& [t, sum] : passed) {
    ringTheta.push_back(t);
    rings.push_back(sum * TabulatedIntensity::AzimuthStep());
  }
  result.grid = tabulated;
  result.reference = std::make_shared<const TabulatedIntensity>(tabulated->WithRings(std::move(ringTheta), std::move(rings)));
  return result;
}

}  // namespace tqln::tool
