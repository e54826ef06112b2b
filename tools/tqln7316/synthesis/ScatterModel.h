// Analytic scatter models from which make-tables builds table sets. Each one
// gives, for the table of one incidence node, the scattered intensity per
// unit solid angle (the BSDF times the cosine to the surface normal) in the
// direction of scatter angle theta and azimuth phi, both in degrees and in
// the tables' own frame around the passed ray: the direction is
// cos(theta) k + a u1 + b u2 with a = -cos(phi) sin(theta) and
// b = sin(phi) sin(theta), as the plug-in tilts it. The scatter leaves into
// the half-space z >= 0, the side the plug-in accepts when the host gives
// the normal +z; below it the intensity is 0.
#pragma once

#include <complex>
#include <memory>
#include <string>

#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/synthesis/ParticleScatter.h"
#include "tools/tqln7316/synthesis/RayleighRice.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::tool {

enum class ModelKind {
  kGaussian,      // peak * exp(-theta^2 / (2 sigma^2)) around the passed ray
  kAbg,           // BSDF = A / (B + |beta - beta0|^g) in direction-cosine space
  kElliptical,    // Gaussian BSDF in direction-cosine space with two widths
  kLambertian,    // BSDF = rho / pi
  kHarveyShack,   // BSDF = b0 [1 + (|beta - beta0| / l)^2]^(s/2)
  kKCorrelation,  // Rayleigh-Rice BRDF of a K-correlation surface spectrum
  kParticulate,   // Mie scatter of the particles of a cleanliness level on a reflecting substrate
  kTabulated,     // intensities given on a grid per node (measured scatter: TabulatedIntensity.h)
};

// Which scatter a set holds; both are built about the ray the host passes,
// into the half-space the normal points to.
enum class ScatterSide { kReflect, kTransmit };

// What a K-correlation spectrum's A, B, C describe: the two-dimensional
// surface spectrum, or a profile spectrum over spatial frequencies of both
// signs (two-sided) or over positive ones only (one-sided, twice the
// two-sided at each frequency: the same surface).
enum class SpectrumForm { kSurface, kTwoSidedProfile, kOneSidedProfile };

// Scatter angles reach 180 degrees at most: a --max-angle of 180 cuts off
// nothing.
constexpr double kWholeHalfSpace = 180.0;

struct ModelParameters {
  ModelKind kind = ModelKind::kGaussian;
  ScatterSide side = ScatterSide::kReflect;
  double sigma = 3.0;                         // Gaussian width, degrees
  double sigmaGrowth = 0.0;                   // widths grow by this many degrees per degree of incidence polar angle
  double peak = 1.0;                          // gaussian: intensity at theta = 0; elliptical: BSDF at its centre; 1/sr
  double a = 0.01, b = 0.001, g = 2.0;        // ABg
  double sigmaMajor = 6.0, sigmaMinor = 2.0;  // elliptical widths, degrees (direction-cosine distance in radians)
  double orientation = 0.0;                   // elliptical: surface azimuth of the major axis from +x, degrees
  bool symmetrise = false;                    // elliptical: the mean of the ellipse and its mirror image
  double rho = 1.0;                           // lambertian: total reflectance or transmittance
  double b0 = 10.0, l = 0.03, s = -2.5;       // Harvey-Shack: 1/sr, direction cosines, log-log slope
  // K-correlation: the two-dimensional isotropic surface spectrum
  // S2(f) = A / [1 + (B f)^2]^(C/2), A in um^4, B in um, f in cycles/um,
  // or that of a profile spectrum of the same form.
  double psdA = 1.6e-5, psdB = 10.0, psdC = 3.0;
  SpectrumForm spectrumForm = SpectrumForm::kSurface;
  double wavelength = 0.6328;  // um
  // Q: the constant `reflectance`, or with `materialQ` Rayleigh-Rice's
  // polarisation factor of the material of complex index n + i k for light
  // of the given incident polarisation.
  double reflectance = 1.0;
  bool materialQ = false;
  std::complex<double> index{1.0, 0.0};
  Polarisation polarisation = Polarisation::kUnpolarised;
  double floor = 0.0;              // Lambertian floor added to a lobe: its total reflectance (BSDF floor / pi)
  // Particles on the surface, by their IEST-STD-CC1246D cleanliness level:
  // the particulate model's own (`cleanliness`), or added to another model
  // (`particles`, 0 for none). The substrate reflects with the Fresnel
  // reflectance of `index` when `materialQ` is set, else `reflectance`.
  double cleanliness = 0;
  double particles = 0;
  double particleSlope = kCleanlinessSlope;
  double particleSmallest = kSmallestCountedDiameter;  // um
  double particleLargest = 0;                          // um; 0: the level's, L um
  // A common dust: the dust-like aerosol of the World Climate Programme's
  // standard atmosphere (silicate minerals) in the visible.
  std::complex<double> particleIndex{1.53, 0.008};
  // The particles' scatter over their sizes, worked out once from the above
  // (ResolveModel, or ModelAt when it is missing).
  std::shared_ptr<const ParticleScatter> particleScatter;
  // The distribution is cut off above this scatter angle, degrees: by
  // default nowhere, the whole half-space (90 degrees plus the incidence
  // angle at most).
  double maxAngle = kWholeHalfSpace;
  // tabulated: where each node's intensities come from.
  std::shared_ptr<const TabulatedSource> tabulated;
};

// The cleanliness level of the particles the model holds, 0 for none.
double ParticleLevel(const ModelParameters& parameters);
// What the particles' scatter is worked out from.
ParticleSettings ParticleSettingsOf(const ModelParameters& parameters);
// The parameters with the particles' scatter worked out on up to `threads`
// threads (0: every core), when they hold particles and it is not there yet.
ModelParameters WithParticleScatter(const ModelParameters& parameters, unsigned threads = 0);
// The substrate the particles lie on.
Substrate SubstrateOf(const ModelParameters& parameters);

// The two-dimensional K-correlation spectrum the parameters give, A2 in um^4,
// B in um; a profile spectrum is converted.
struct SurfaceSpectrum {
  double a = 0, b = 0, c = 0;
  double Value(double f) const;  // S2(f), f in cycles/um
};
SurfaceSpectrum TwoDimensionalSpectrum(const ModelParameters& parameters);
// RMS roughness of the spectrum in um: sqrt(2 pi A / (B^2 (C - 2))) for
// C > 2; otherwise that of the spatial frequencies up to 2 / wavelength, all
// that scatter into the half-space.
double SpectrumRoughness(const SurfaceSpectrum& spectrum, double wavelength);

// The BSDF (1/sr) of the models that depend on the distance from the
// specular point alone (abg, harvey-shack, lambertian), floor included, at
// distance2 = |beta - beta0|^2; of the others only the floor. The fits of
// measured scatter use it too.
double RadialBsdf(const ModelParameters& parameters, double distance2);

// True when the model is symmetric about the x and y axes of the surface,
// as the plug-in takes every surface to be (it mirrors first-quadrant tables).
bool MirrorSymmetric(const ModelParameters& parameters);

// What the directions of one ring of scatter angle theta around the passed
// ray share, for the intensity at many of its azimuths.
struct RingPoint {
  double thetaDeg = 0, cosTheta = 1, sinTheta = 0;
  ParticleRing particles;  // with particles on the surface
};

// A model evaluated for the table of one incidence node (first quadrant:
// l, m >= 0; the plug-in mirrors it into the others).
struct NodeModel {
  ModelParameters parameters;
  double polarDeg = 0, azimuthDeg = 0;  // incidence of the node
  double l = 0, m = 0, n = 1;           // passed ray of the node
  FrameAxes frame = AxesOf(MakeRayFrame(0, 0, 1, 0, 0, 1));  // of the tilt about the passed ray
  double width = 0;                 // Gaussian width at this node, degrees
  double major = 0, minor = 0;      // elliptical widths at this node, radians
  double axisCos = 1, axisSin = 0;  // elliptical: cosine and sine of the orientation
  SurfaceSpectrum spectrum;         // K-correlation
  double rayleighRice = 0;          // K-correlation: 16 pi^2 / lambda^4 * cos(incidence), times Q when constant
  RayleighRiceIncidence material;   // K-correlation with the material's Q
  Substrate substrate;              // particles: what they lie on
  ParticleIncidence particleLight;  // particles: the incident beam and R_i
  double planeCos = 1, planeSin = 0;  // the plane of incidence's azimuth on the surface (the node's)
  // The height above the surface of a unit direction at (theta, phi) is
  // cos(theta) cos(P) + sin(theta) sin(P) cos(phi - horizonCentre): highest
  // at the azimuth horizonCentre, degrees.
  double horizonCentre = 0;
  // The intensity is the same at every azimuth of a ring around the ray,
  // wherever the ring lies above the surface.
  bool isotropic = false;
  std::shared_ptr<const TabulatedIntensity> table;  // tabulated: this node's intensities

  double Density(double thetaDeg, double phiDeg) const;
  // The same from the sines and cosines of the angles.
  double Intensity(double thetaDeg, double cosTheta, double sinTheta, double cosPhi, double sinPhi) const;
  // The same without the particles on the surface: its own scatter.
  double SurfaceIntensity(double thetaDeg, double cosTheta, double sinTheta, double cosPhi, double sinPhi) const;
  // False when the surface scatters nothing but its particles.
  bool SurfaceScatters() const;
  // The ring of scatter angle theta, and the intensity at its azimuth phi:
  // the same as above, the ring's share worked out once.
  RingPoint PointOfRing(double thetaDeg, double cosTheta, double sinTheta) const;
  double Intensity(const RingPoint& ring, double cosPhi, double sinPhi) const;
  // The particles' intensity integrated over the azimuths of the ring
  // within halfWidth (radians) of its highest point.
  double ParticleRingIntegral(const RingPoint& ring, double halfWidth) const;
  double Bsdf(double dx, double dy, double dz) const;
  // The BSDF of the surface without the particles on it.
  double SurfaceBsdf(double dx, double dy, double dz) const;
  // K-correlation with the material's Q: the factor toward direction d.
  double MaterialQ(double dx, double dy, double dz) const;
  // The particles' intensity BSDF * cos(theta_s) toward d, 0 without them.
  double Particles(double dx, double dy, double dz) const;
  // The narrowest azimuth feature, radians, that the intensity can have on a
  // ring of sin(theta) = sinTheta: an elliptical lobe spans about its minor
  // width / sin(theta); the other models vary slowly around a ring.
  double NarrowestAzimuthFeature(double sinTheta) const;

 private:
  double SurfaceIntensityToward(double thetaDeg, double cosPhi, double sinPhi, const Direction& d) const;
};

NodeModel ModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg);

// The azimuths of a ring of scatter angle theta that lie above the surface:
// the whole ring, none of it, or centre +- halfWidth, degrees.
struct RingArc {
  bool full = true;
  bool empty = false;
  double centre = 0, halfWidth = 180;
};
RingArc ArcAboveSurface(const NodeModel& model, double thetaDeg);

// The scatter angle at which the half-ray at azimuth phi meets the surface,
// degrees (90 + P at the centre azimuth, 90 - P opposite it).
double HorizonAngle(const NodeModel& model, double phiDeg);

// The largest scatter angle that stays above the surface: 90 + P.
double HemisphereEdge(const NodeModel& model);

const char* ModelName(ModelKind kind);

}  // namespace tqln::tool
