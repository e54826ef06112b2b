#include "tools/tqln7316/synthesis/SourceComparison.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {
namespace {

// Mean and rms of a distribution on the expectation's angles.
void Moments(const std::vector<double>& angles, const std::vector<double>& weights, double& mean, double& rms) {
  double total = 0, first = 0, second = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    total += weights[i];
    first += weights[i] * angles[i];
    second += weights[i] * angles[i] * angles[i];
  }
  mean = total > 0 ? first / total : 0;
  rms = total > 0 ? std::sqrt(second / total) : 0;
}

double Ratio(double a, double b) { return b > 0 ? a / b : NAN; }

}  // namespace

SourceComparison CompareWithSource(const ModelOptions& options, double thetaDeg, double phiDeg,
                                   const DirectionExpectation& e, const TraceTallies& t) {
  SourceComparison c{options.model, SourceScatterAngleDistribution(options.parameters, thetaDeg, phiDeg)};
  const double sourceMean = c.source.Mean(), sourceRms = c.source.Rms();

  // The tables' distribution is a finite set of angles: the distance is the
  // largest gap at an angle, taken on both sides of its step.
  double below = 0;
  for (std::size_t i = 0; i < e.angles.size(); ++i) {
    const double f = c.source.Cdf(e.angles[i]);
    const double above = below + e.angleMasses[i];
    c.tablesDistance = std::max({c.tablesDistance, std::fabs(f - below), std::fabs(above - f)});
    below = above;
  }
  double mean = 0, rms = 0;
  Moments(e.angles, e.angleMasses, mean, rms);
  c.tablesMeanRatio = Ratio(mean, sourceMean);
  c.tablesRmsRatio = Ratio(rms, sourceRms);

  // The rays, counted in one bin per angle the tables give.
  std::uint64_t n = 0;
  for (std::uint64_t k : t.angleCounts) n += k;
  c.rays = n;
  if (n == 0) return c;
  std::vector<double> counts(t.angleCounts.begin(), t.angleCounts.end());
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i + 1 < t.angleCounts.size() && i < e.angleEdges.size(); ++i) {
    cumulative += t.angleCounts[i];
    const double observed = static_cast<double>(cumulative) / static_cast<double>(n);
    c.raysDistance = std::max(c.raysDistance, std::fabs(observed - c.source.Cdf(e.angleEdges[i])));
  }
  Moments(e.angles, counts, mean, rms);
  c.raysMeanRatio = Ratio(mean, sourceMean);
  c.raysRmsRatio = Ratio(rms, sourceRms);
  return c;
}

}  // namespace tqln::tool
