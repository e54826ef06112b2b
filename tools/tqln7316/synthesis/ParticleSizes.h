// The particles that settle on a surface, by the cleanliness level of
// IEST-STD-CC1246D: log10 N(D) = s (log10^2 L - log10^2 D), N the number of
// particles of diameter D um or more per 0.1 m^2, L the level, s the slope
// (0.926 in the standard). The law counts from 1 um: below it the count
// would fall as the diameter shrinks. A distribution holds the particles
// from its smallest diameter to its largest, by default 1 um to L um.
#pragma once

#include <vector>

namespace tqln::tool {

// The standard's slope.
constexpr double kCleanlinessSlope = 0.926;
// Particles of the law: 1 um and more.
constexpr double kSmallestCountedDiameter = 1.0;
// The area the counts are per, 0.1 m^2, in um^2.
constexpr double kCountArea = 1e11;

struct ParticleDistribution {
  double level = 0;
  double slope = kCleanlinessSlope;
  double smallest = kSmallestCountedDiameter, largest = 0;  // um
};

// N(D) of the law, per 0.1 m^2.
double CumulativeCount(const ParticleDistribution& distribution, double diameter);
// The distribution's particles of diameter D or more, per 0.1 m^2: N(D) less
// those above its largest diameter, all of them below its smallest.
double ParticlesAbove(const ParticleDistribution& distribution, double diameter);
// The distribution's particles per um^2.
double ParticlesPerArea(const ParticleDistribution& distribution);
// The share of the surface the particles cover: the integral of
// n(D) pi D^2 / 4 over the diameters, over the area (a fraction, not %).
double AreaCoverage(const ParticleDistribution& distribution);
// The standard's empirical coverage of level L, 10^(-7.245 + 0.926 log10^2 L) %,
// as a fraction.
double EmpiricalAreaCoverage(double level);

// Diameter bands for a sum over the distribution: each band's particles per
// um^2 and the diameter at its middle, in size parameter x = pi D / lambda.
// The bands are 1/16 of x wide up to x = 31, where the scatter of a sphere
// changes fastest with its size (its resonances), and 0.2 % of x above,
// where it changes ever more slowly (the rays inside the sphere absorbed, or
// too many bands of it to matter one by one).
struct SizeBand {
  double diameter = 0;  // um, at the band's middle in x
  double perArea = 0;   // particles per um^2 in the band
};
std::vector<SizeBand> SizeBands(const ParticleDistribution& distribution, double wavelength);

}  // namespace tqln::tool
