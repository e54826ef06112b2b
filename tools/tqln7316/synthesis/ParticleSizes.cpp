#include "tools/tqln7316/synthesis/ParticleSizes.h"

#include <algorithm>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// The widths of the size bands in x: the finest, and the share of x above.
constexpr double kFinestBand = 1.0 / 16;
constexpr double kRelativeBand = 2e-3;
// The coverage's integral in ln D, to well below the digits it is printed to.
using CoverageRule = boost::math::quadrature::gauss_kronrod<double, 61>;
constexpr unsigned kCoverageDepth = 15;
constexpr double kCoverageTolerance = 1e-12;

double Squared(double v) { return v * v; }

}  // namespace

double CumulativeCount(const ParticleDistribution& d, double diameter) {
  return std::pow(10.0, d.slope * (Squared(std::log10(d.level)) - Squared(std::log10(diameter))));
}

double ParticlesAbove(const ParticleDistribution& d, double diameter) {
  if (diameter >= d.largest) return 0;
  return CumulativeCount(d, std::max(diameter, d.smallest)) - CumulativeCount(d, d.largest);
}

double ParticlesPerArea(const ParticleDistribution& d) { return ParticlesAbove(d, d.smallest) / kCountArea; }

double AreaCoverage(const ParticleDistribution& d) {
  // n(D) = -dN/dD = N(D) ln(10) s 2 log10(D) / (D ln(10)) = 2 s N(D) log10(D) / D;
  // over ln D it is n(D) D.
  auto covered = [&](double lnD) {
    const double diameter = std::exp(lnD);
    const double perLn = 2 * d.slope * CumulativeCount(d, diameter) * std::log10(diameter);
    return perLn * kPi * diameter * diameter / 4;
  };
  const double area =
      CoverageRule::integrate(covered, std::log(d.smallest), std::log(d.largest), kCoverageDepth, kCoverageTolerance);
  return area / kCountArea;
}

double EmpiricalAreaCoverage(double level) {
  constexpr double kPercent = 100;
  return std::pow(10.0, -7.245 + kCleanlinessSlope * Squared(std::log10(level))) / kPercent;
}

std::vector<SizeBand> SizeBands(const ParticleDistribution& d, double wavelength) {
  const double perX = wavelength / kPi;  // um of diameter per unit of x
  const double top = d.largest / perX;
  std::vector<SizeBand> bands;
  for (double x = d.smallest / perX; x < top;) {
    const double next = std::min(top, x + std::max(kFinestBand, kRelativeBand * x));
    // The band's particles counted exactly from the law.
    const double count = CumulativeCount(d, x * perX) - CumulativeCount(d, next * perX);
    bands.push_back({0.5 * (x + next) * perX, count / kCountArea});
    x = next;
  }
  return bands;
}

}  // namespace tqln::tool
