// The scatter of the particles on a surface, summed over their sizes: the
// mean over the distribution of F = (|S1|^2 + |S2|^2) / 2, the unpolarised
// intensity of one sphere times k^2, on a grid of scattering angles fine
// enough for the narrow forward peak of the largest particles (about
// lambda / D wide) and their backscatter, interpolated between; and the
// BRDF of such particles on a reflecting substrate.
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "tools/tqln7316/synthesis/ParticleSizes.h"

namespace tqln::tool {

struct ParticleSettings {
  ParticleDistribution sizes;
  std::complex<double> index{1.0, 0.0};  // of the particles, relative to the air
  double wavelength = 0.6328;            // um
};

class ParticleScatter {
 public:
  ParticleScatter(const ParticleSettings& settings, unsigned threads);

  const ParticleSettings& Settings() const { return settings_; }
  // Particles per um^2 and k^2 = (2 pi / lambda)^2 in 1/um^2.
  double PerArea() const { return perArea_; }
  double Wavenumber2() const { return wavenumber2_; }
  // The mean particle's cross-sections, um^2.
  double Scattering() const { return scattering_; }
  double Extinction() const { return extinction_; }
  // The share of the surface the particles cover.
  double Coverage() const { return coverage_; }
  // The scattering angles of the grid, radians from 0 to pi, and F there.
  const std::vector<double>& Angles() const { return angles_; }
  const std::vector<double>& Values() const { return values_; }
  // F at the scattering angle gamma (radians), interpolated.
  double Mean(double gamma) const;
  // F at the angle between two unit vectors.
  double MeanBetween(double ax, double ay, double az, double bx, double by, double bz) const;
  // F at pi - gamma, gamma the angle from the reversed direction given by
  // h = sin^2(gamma / 2): sqrt(h) is the t of the backward half, exact
  // near pi, where the particles' backscatter peaks.
  double MeanFromReversed(double h) const;
  // The values of that h at the grid's angles, ascending from 0 to 1:
  // between two of them F is one smooth piece of the interpolation.
  const std::vector<double>& ReversedKnots() const { return reversedKnots_; }
  // The integral over psi from 0 to `end` (at most pi) of F(pi - gamma),
  // times weight(h) when one is given, on the path
  // h = sin^2(gamma / 2) = nearest + spread sin^2(psi / 2): half a ring of
  // points at a fixed angle from an axis, psi its azimuth about the axis
  // from the point nearest the reversed direction.
  using Weight = std::function<double(double h)>;
  double AlongRing(double nearest, double spread, double end, const Weight& weight = {}) const;

 private:
  // ln F, cubic between the grid's points in t = sin(gamma / 2) up to
  // gamma = pi / 2 and in t = cos(gamma / 2) beyond (the grid is the same
  // in both: it is symmetric about pi / 2). F is even about 0 and pi, a
  // smooth function of t there, and t comes from the two vectors with a
  // square root: |a - b| / 2 or |a + b| / 2, exact near 0 and pi, where an
  // arccosine of their dot product would lose half the digits.
  double Interpolate(double t, bool backward) const;
  // The same on the interval of the knots from j to j + 1.
  double OnInterval(std::size_t j, double t, bool backward) const;
  ParticleSettings settings_;
  double perArea_ = 0, wavenumber2_ = 0, scattering_ = 0, extinction_ = 0, coverage_ = 0;
  std::vector<double> angles_, values_;
  std::vector<double> knots_;  // t of the first half's points
  std::vector<double> inverseWidths_;  // 1 / (knots_[j + 1] - knots_[j])
  // The cubic of ln F on each interval of the knots, in the share u of the
  // way through it: c[0] + u (c[1] + u (c[2] + u c[3])), for the half up to
  // pi / 2 and for the one beyond.
  using Cubic = std::array<double, 4>;
  std::vector<Cubic> forward_, backward_;
  // The interval of the knots that holds each bucket's start, buckets
  // bucketWidth_ wide, no wider than the narrowest interval: an interval
  // found with at most a step.
  std::vector<unsigned> buckets_;
  double bucketWidth_ = 1, inverseBucketWidth_ = 1;
  std::vector<double> reversedKnots_;
  // The rings' Gauss nodes on each interval of reversedKnots_, in order:
  // h and the weight of F there.
  std::vector<double> ringNodeH_, ringNodeWeight_;
};

// The grid of scattering angles for particles up to size parameter xMax:
// steps of 0.1 / xMax at 0 and pi, growing by 3 % a step to a quarter of a
// degree between.
std::vector<double> ScatteringAngleGrid(double largestSizeParameter);

// The substrate's reflectance: its Fresnel reflectance of unpolarised light
// for a material, a constant otherwise.
struct Substrate {
  bool material = false;
  std::complex<double> index{1.0, 0.0};
  double reflectance = 1.0;
  double At(double cosTheta) const;
};

// The intensity BRDF * cos(theta_s) of the particles toward the unit
// direction d, lit along the unit direction `in` (travelling toward the
// surface, z < 0), for d above the surface: the incoherent sum of the four
// paths, the particle lit by the beam and by its reflection, seen directly
// and by its image:
//   N_A / (k^2 cos theta_i) [F(g1) + R_i F(g2) + R_s F(g3) + R_i R_s F(g4)],
// g1 = angle(in, d), g2 = angle(mirrored in, d), g3 = angle(in, mirrored d)
// = g2, g4 = angle(mirrored in, mirrored d) = g1.
struct ParticleIncidence {
  double inX = 0, inY = 0, inZ = -1;
  double reflectanceIn = 1;  // R_i
};
double ParticleIntensity(const ParticleScatter& scatter, const Substrate& substrate, const ParticleIncidence& incidence,
                         double dx, double dy, double dz);

// A ring of scatter angle theta about the mirrored beam k (the passed ray,
// at the angle P from the normal): the angle g2 = g3 to k is theta all
// around it, and the angle g1 = g4 to the beam is pi - gamma, gamma the
// angle to the reversed beam, which lies 2P from k toward the normal, where
// the ring is highest. At the azimuth psi from there,
//   h = sin^2(gamma / 2) = nearest + spread sin^2(psi / 2),
// nearest = sin^2((theta - 2P) / 2), spread = sin(theta) sin(2P); the point's
// height above the surface is cos(theta) cos(P) + sin(theta) tilt, with
// tilt = sin(P) cos(psi).
struct ParticleRing {
  double cosTheta = 1, sinTheta = 0, cosP = 1, sinP = 0;
  double nearest = 0, spread = 0;
  double alongAxis = 0;  // F(theta)
  double scale = 0;      // N_A / (k^2 cos(theta_i))
};
ParticleRing ParticleRingOf(const ParticleScatter& scatter, const ParticleIncidence& incidence, double theta,
                            double cosTheta, double sinTheta);
// ParticleIntensity at the ring's point of the given tilt, above the surface.
double ParticleIntensityOnRing(const ParticleScatter& scatter, const Substrate& substrate,
                               const ParticleIncidence& incidence, const ParticleRing& ring, double tilt);
// The same integrated over psi (radians) from -halfWidth to halfWidth: the
// whole ring for a half-width of pi, the arc above the surface for less.
double ParticleRingIntensity(const ParticleScatter& scatter, const Substrate& substrate,
                             const ParticleIncidence& incidence, const ParticleRing& ring, double halfWidth);

}  // namespace tqln::tool
