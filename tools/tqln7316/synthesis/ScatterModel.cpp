#include "tools/tqln7316/synthesis/ScatterModel.h"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <thread>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"

namespace tqln::tool {
namespace {

constexpr double kQuarterTurn = 90.0;
// Rayleigh-Rice scatters spatial frequencies up to |beta - beta0| / lambda,
// and |beta - beta0| is at most 2 within the half-space.
constexpr double kLargestDirectionCosineDistance = 2.0;

// The elliptical Gaussian at the offset (bx, by) from the specular point for
// a major axis at the angle of cosine c and sine s.
double EllipticalShape(double bx, double by, double c, double s, double major, double minor) {
  const double along = bx * c + by * s;
  const double across = -bx * s + by * c;
  return std::exp(-0.5 * ((along / major) * (along / major) + (across / minor) * (across / minor)));
}

}  // namespace

const char* ModelName(ModelKind kind) {
  switch (kind) {
    case ModelKind::kGaussian:
      return "gaussian";
    case ModelKind::kAbg:
      return "abg";
    case ModelKind::kElliptical:
      return "elliptical";
    case ModelKind::kLambertian:
      return "lambertian";
    case ModelKind::kHarveyShack:
      return "harvey-shack";
    case ModelKind::kKCorrelation:
      return "k-correlation";
    case ModelKind::kParticulate:
      return "particulate";
    case ModelKind::kTabulated:
      return "measured";
  }
  return "";
}

double ParticleLevel(const ModelParameters& p) {
  return p.kind == ModelKind::kParticulate ? p.cleanliness : p.particles;
}

ParticleSettings ParticleSettingsOf(const ModelParameters& p) {
  ParticleSettings s;
  s.sizes.level = ParticleLevel(p);
  s.sizes.slope = p.particleSlope;
  s.sizes.smallest = p.particleSmallest;
  s.sizes.largest = p.particleLargest > 0 ? p.particleLargest : s.sizes.level;
  s.index = p.particleIndex;
  s.wavelength = p.wavelength;
  return s;
}

namespace {

bool SameParticles(const ParticleSettings& a, const ParticleSettings& b) {
  return a.sizes.level == b.sizes.level && a.sizes.slope == b.sizes.slope && a.sizes.smallest == b.sizes.smallest &&
         a.sizes.largest == b.sizes.largest && a.index == b.index && a.wavelength == b.wavelength;
}

}  // namespace

ModelParameters WithParticleScatter(const ModelParameters& p, unsigned threads) {
  ModelParameters with = p;
  // A scatter worked out for other particles, or none at all, is not theirs.
  if (ParticleLevel(p) == 0) {
    with.particleScatter.reset();
    return with;
  }
  if (!p.particleScatter || !SameParticles(p.particleScatter->Settings(), ParticleSettingsOf(p))) {
    with.particleScatter = std::make_shared<const ParticleScatter>(
        ParticleSettingsOf(p), threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency()));
  }
  return with;
}

Substrate SubstrateOf(const ModelParameters& p) {
  Substrate s;
  s.material = p.materialQ;
  s.index = p.index;
  s.reflectance = p.reflectance;
  return s;
}

double SurfaceSpectrum::Value(double f) const { return a / std::pow(1 + (b * f) * (b * f), c / 2); }

SurfaceSpectrum TwoDimensionalSpectrum(const ModelParameters& p) {
  SurfaceSpectrum s{p.psdA, p.psdB, p.psdC};
  if (p.spectrumForm != SpectrumForm::kSurface) {
    // A one-sided spectrum holds the power of both signs of frequency: the
    // two-sided one is half of it.
    const double twoSided = p.spectrumForm == SpectrumForm::kOneSidedProfile ? 0.5 * p.psdA : p.psdA;
    // The isotropic surface whose profiles have the two-sided spectrum
    // A1 / [1 + (B f)^2]^(C1/2): C2 = C1 + 1 and
    // A2 = A1 B Gamma((C1 + 1) / 2) / (sqrt(pi) Gamma(C1 / 2)).
    s.c = p.psdC + 1;
    s.a = twoSided * p.psdB * boost::math::tgamma_ratio((p.psdC + 1) / 2, p.psdC / 2) / std::sqrt(kPi);
  }
  return s;
}

double SpectrumRoughness(const SurfaceSpectrum& s, double wavelength) {
  // sigma^2 = integral of 2 pi f S2(f) df = (pi A / B^2) integral of
  // w^(-C/2) dw over w = 1 + (B f)^2.
  constexpr double kTwoPi = 2 * kPi;
  if (s.c > 2) return std::sqrt(kTwoPi * s.a / (s.b * s.b * (s.c - 2)));
  const double top = kLargestDirectionCosineDistance / wavelength;
  const double w = 1 + (s.b * top) * (s.b * top);
  const double integral = s.c == 2 ? std::log(w) : (std::pow(w, 1 - s.c / 2) - 1) / (1 - s.c / 2);
  return std::sqrt(kPi * s.a / (s.b * s.b) * integral);
}

bool MirrorSymmetric(const ModelParameters& p) {
  if (p.kind != ModelKind::kElliptical || p.symmetrise || p.sigmaMajor == p.sigmaMinor) return true;
  // An ellipse is symmetric about both axes when its own axes lie along them.
  return std::fmod(p.orientation, kQuarterTurn) == 0;
}

NodeModel ModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg) {
  NodeModel model;
  model.parameters = WithParticleScatter(parameters);
  model.polarDeg = incidencePolarDeg;
  model.azimuthDeg = incidenceAzimuthDeg;
  const double p = incidencePolarDeg * kRadiansPerDegree;
  const double az = incidenceAzimuthDeg * kRadiansPerDegree;
  model.l = std::sin(p) * std::cos(az);
  model.m = std::sin(p) * std::sin(az);
  model.n = std::cos(p);
  // The frame the plug-in tilts in.
  model.frame = AxesOf(MakeRayFrame(model.l, model.m, model.n, 0, 0, 1));
  // The height of a direction is cos(theta) n + sin(theta) (l cos(phi) -
  // m n sin(phi)) / g, and the second factor is sin(P) cos(phi - centre).
  model.horizonCentre = std::atan2(model.frame.u2.z, -model.frame.u1.z) * kDegreesPerRadian;
  const double growth = parameters.sigmaGrowth * incidencePolarDeg;
  model.width = parameters.sigma + growth;
  model.major = (parameters.sigmaMajor + growth) * kRadiansPerDegree;
  model.minor = (parameters.sigmaMinor + growth) * kRadiansPerDegree;
  model.axisCos = std::cos(parameters.orientation * kRadiansPerDegree);
  model.axisSin = std::sin(parameters.orientation * kRadiansPerDegree);
  model.spectrum = TwoDimensionalSpectrum(parameters);
  const double lambda2 = parameters.wavelength * parameters.wavelength;
  const double q = parameters.materialQ ? 1.0 : parameters.reflectance;
  model.rayleighRice = 16 * kPi * kPi / (lambda2 * lambda2) * q * model.n;
  // At normal incidence the plane of incidence is the node's azimuth: the
  // limit of an incidence that tilts toward it.
  model.planeCos = std::cos(az);
  model.planeSin = std::sin(az);
  model.material = RayleighRiceAt(parameters.index, model.n, std::sin(p));
  // The particles are lit along the beam that the substrate reflects into
  // the passed ray.
  model.substrate = SubstrateOf(parameters);
  model.particleLight = {model.l, model.m, -model.n, model.substrate.At(model.n)};
  // The Gaussian depends on theta alone. At normal incidence every model
  // that depends on |beta - beta0| alone sees sin(theta) at every phi, and
  // the floor's cosine to the normal is cos(theta).
  // Light polarised s or p scatters more toward some azimuths than others
  // even at normal incidence; unpolarised light does not.
  const bool polarised = parameters.kind == ModelKind::kKCorrelation && parameters.materialQ &&
                         parameters.polarisation != Polarisation::kUnpolarised;
  const bool radial =
      (parameters.kind != ModelKind::kElliptical || parameters.sigmaMajor == parameters.sigmaMinor) && !polarised;
  model.isotropic = (parameters.kind == ModelKind::kGaussian && parameters.floor == 0 && parameters.particles == 0) ||
                    (incidencePolarDeg == 0 && radial);
  if (parameters.kind == ModelKind::kTabulated) {
    // Measured scatter keeps every azimuth it has, at every incidence.
    model.isotropic = false;
    if (parameters.tabulated) model.table = parameters.tabulated->NodeIntensity(incidencePolarDeg, incidenceAzimuthDeg);
  }
  return model;
}

double RadialBsdf(const ModelParameters& p, double distance2) {
  double lobe = 0;
  switch (p.kind) {
    case ModelKind::kAbg:
      lobe = p.a / (p.b + (p.g == 2 ? distance2 : std::pow(distance2, p.g / 2)));
      break;
    case ModelKind::kLambertian:
      lobe = p.rho / kPi;
      break;
    case ModelKind::kHarveyShack:
      lobe = p.b0 * std::pow(1 + distance2 / (p.l * p.l), p.s / 2);
      break;
    case ModelKind::kGaussian:
    case ModelKind::kElliptical:
    case ModelKind::kKCorrelation:
    case ModelKind::kParticulate:
    case ModelKind::kTabulated:
      break;  // not a function of the distance alone
  }
  return lobe + p.floor / kPi;
}

double NodeModel::SurfaceBsdf(double dx, double dy, double dz) const {
  const double bx = dx - l, by = dy - m;
  const double distance2 = bx * bx + by * by;
  const ModelParameters& p = parameters;
  double lobe = 0;
  switch (p.kind) {
    case ModelKind::kGaussian:
      break;  // an intensity, not a BSDF: see Intensity
    case ModelKind::kTabulated:
      break;  // intensities from the grid: see Intensity
    case ModelKind::kParticulate:
      break;  // the particles alone: see Particles
    case ModelKind::kAbg:
    case ModelKind::kLambertian:
    case ModelKind::kHarveyShack:
      return RadialBsdf(p, distance2);
    case ModelKind::kElliptical: {
      lobe = EllipticalShape(bx, by, axisCos, axisSin, major, minor);
      // The mean with the mirror image, whose axis lies at -orientation.
      if (p.symmetrise) lobe = 0.5 * (lobe + EllipticalShape(bx, by, axisCos, -axisSin, major, minor));
      lobe *= p.peak;
      break;
    }
    case ModelKind::kKCorrelation:
      lobe = rayleighRice * dz * spectrum.Value(std::sqrt(distance2) / p.wavelength);
      if (p.materialQ) lobe *= MaterialQ(dx, dy, dz);
      break;
  }
  return lobe + p.floor / kPi;
}

double NodeModel::Bsdf(double dx, double dy, double dz) const {
  const double surface = SurfaceBsdf(dx, dy, dz);
  if (!parameters.particleScatter) return surface;
  // The particles' BRDF is their intensity over cos(theta_s); at the
  // horizon it has no limit to give.
  return dz > 0 ? surface + Particles(dx, dy, dz) / dz : surface;
}

double NodeModel::Particles(double dx, double dy, double dz) const {
  if (!parameters.particleScatter) return 0;
  return ParticleIntensity(*parameters.particleScatter, substrate, particleLight, dx, dy, dz);
}

double NodeModel::MaterialQ(double dx, double dy, double dz) const {
  const double sinS = std::sqrt(dx * dx + dy * dy);
  // Along the normal every azimuth is the same direction, and the sum over
  // the scattered polarisations does not depend on it: phi_s = 0 serves.
  double cosPhi = 1, sinPhi = 0;
  if (sinS > 0) {
    cosPhi = (dx * planeCos + dy * planeSin) / sinS;
    sinPhi = (dy * planeCos - dx * planeSin) / sinS;
  }
  return IncidentQ(RayleighRiceFactors(material, dz, sinS, cosPhi, sinPhi), parameters.polarisation);
}

double NodeModel::SurfaceIntensityToward(double thetaDeg, double cosPhi, double sinPhi, const Direction& d) const {
  if (table) return table->At(thetaDeg, cosPhi, sinPhi);
  if (parameters.kind == ModelKind::kGaussian) {
    const double lobe = parameters.peak * std::exp(-(thetaDeg * thetaDeg) / (2 * width * width));
    return parameters.floor == 0 ? lobe : lobe + parameters.floor / kPi * d.z;
  }
  return SurfaceBsdf(d.x, d.y, d.z) * d.z;
}

double NodeModel::SurfaceIntensity(double thetaDeg, double cosTheta, double sinTheta, double cosPhi,
                                   double sinPhi) const {
  const Direction d = InFrame(frame, -cosPhi * sinTheta, sinPhi * sinTheta, cosTheta);
  // Below the surface is the other side, which the plug-in never accepts.
  if (d.z < 0) return 0.0;
  return SurfaceIntensityToward(thetaDeg, cosPhi, sinPhi, d);
}

double NodeModel::Intensity(double thetaDeg, double cosTheta, double sinTheta, double cosPhi, double sinPhi) const {
  const Direction d = InFrame(frame, -cosPhi * sinTheta, sinPhi * sinTheta, cosTheta);
  if (d.z < 0) return 0.0;
  const double surface = SurfaceIntensityToward(thetaDeg, cosPhi, sinPhi, d);
  // The particles' intensity as it is, not through their BRDF, which
  // divides by cos(theta_s). Measured scatter holds whatever lay on the
  // surface it was measured on.
  if (!parameters.particleScatter || table) return surface;
  return surface + Particles(d.x, d.y, d.z);
}

bool NodeModel::SurfaceScatters() const {
  return table || parameters.kind != ModelKind::kParticulate || parameters.floor != 0;
}

RingPoint NodeModel::PointOfRing(double thetaDeg, double cosTheta, double sinTheta) const {
  RingPoint ring{thetaDeg, cosTheta, sinTheta, {}};
  if (parameters.particleScatter && !table) {
    ring.particles =
        ParticleRingOf(*parameters.particleScatter, particleLight, thetaDeg * kRadiansPerDegree, cosTheta, sinTheta);
  }
  return ring;
}

double NodeModel::Intensity(const RingPoint& ring, double cosPhi, double sinPhi) const {
  if (!parameters.particleScatter || table) {
    return Intensity(ring.thetaDeg, ring.cosTheta, ring.sinTheta, cosPhi, sinPhi);
  }
  // sin(P) cos(psi), psi the azimuth from the ring's highest point: the
  // height of the direction is cos(theta) n + sin(theta) times it.
  const double tilt = -cosPhi * frame.u1.z + sinPhi * frame.u2.z;
  if (ring.cosTheta * n + ring.sinTheta * tilt < 0) return 0.0;
  const double surface =
      SurfaceScatters() ? SurfaceIntensity(ring.thetaDeg, ring.cosTheta, ring.sinTheta, cosPhi, sinPhi) : 0.0;
  return surface + ParticleIntensityOnRing(*parameters.particleScatter, substrate, particleLight, ring.particles, tilt);
}

double NodeModel::ParticleRingIntegral(const RingPoint& ring, double halfWidth) const {
  if (!parameters.particleScatter || table) return 0;
  return ParticleRingIntensity(*parameters.particleScatter, substrate, particleLight, ring.particles, halfWidth);
}

double NodeModel::NarrowestAzimuthFeature(double sinTheta) const {
  // A tabulated model is linear in phi between whole degrees, where the
  // builder's 360 azimuth segments end: each segment holds one linear piece,
  // which its quadrature integrates exactly, so no finer segments are needed.
  if (table) return HUGE_VAL;
  if (parameters.kind != ModelKind::kElliptical || !(sinTheta > 0)) return HUGE_VAL;
  return std::min(major, minor) / sinTheta;
}

double NodeModel::Density(double thetaDeg, double phiDeg) const {
  const double t = thetaDeg * kRadiansPerDegree, f = phiDeg * kRadiansPerDegree;
  return Intensity(thetaDeg, std::cos(t), std::sin(t), std::cos(f), std::sin(f));
}

RingArc ArcAboveSurface(const NodeModel& model, double thetaDeg) {
  const double t = thetaDeg * kRadiansPerDegree;
  const double rise = std::cos(t) * model.n;                            // height of the ring's centre
  const double swing = std::sin(t) * std::sqrt(1 - model.n * model.n);  // sin(theta) sin(P)
  RingArc arc;
  arc.centre = model.horizonCentre;
  if (rise - swing >= 0) return arc;  // the lowest point of the ring is above
  arc.full = false;
  if (rise + swing < 0) {
    arc.empty = true;
    arc.halfWidth = 0;
    return arc;
  }
  arc.halfWidth = std::acos(std::clamp(-rise / swing, -1.0, 1.0)) * kDegreesPerRadian;
  return arc;
}

double HorizonAngle(const NodeModel& model, double phiDeg) {
  const double sinP = std::sqrt(1 - model.n * model.n);
  return std::atan2(model.n, -sinP * std::cos((phiDeg - model.horizonCentre) * kRadiansPerDegree)) * kDegreesPerRadian;
}

double HemisphereEdge(const NodeModel& model) { return kQuarterTurn + model.polarDeg; }

}  // namespace tqln::tool
