#include "tools/tqln7316/synthesis/ModelBsdf.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace tqln::tool {
namespace {

// Azimuths around each ring: a degree apart, ample for the slow variation
// of every model's BSDF around the specular point.
constexpr int kRingAzimuths = 360;
constexpr double kOverDiscFrom = 1e-4, kOverDiscTo = 2;
constexpr int kOverDiscPoints = 175;

}  // namespace

double ModelBsdfToward(const NodeModel& model, const Direction& d) {
  // On the horizon cos(theta_s) is 0 and the intensity's BSDF has no limit.
  if (!(d.z > 0)) return 0.0;
  if (!model.table && model.parameters.kind != ModelKind::kGaussian) return model.Bsdf(d.x, d.y, d.z);
  // The intensity is given about the passed ray, at the scatter angle and
  // azimuth of the tilt that reaches d: d = cos(theta) k - cos(phi)
  // sin(theta) u1 + sin(phi) sin(theta) u2 (InFrame).
  const FrameAxes& f = model.frame;
  const double s = d.x * f.k.x + d.y * f.k.y + d.z * f.k.z;
  const double a = d.x * f.u1.x + d.y * f.u1.y + d.z * f.u1.z;
  const double b = d.x * f.u2.x + d.y * f.u2.y + d.z * f.u2.z;
  const double sinTheta = std::sqrt(a * a + b * b);
  const double cosTheta = std::clamp(s, -1.0, 1.0);
  const double thetaDeg = std::atan2(sinTheta, cosTheta) / kRadiansPerDegree;
  // Along the passed ray every azimuth is the same direction.
  const double cosPhi = sinTheta > 0 ? -a / sinTheta : 1.0, sinPhi = sinTheta > 0 ? b / sinTheta : 0.0;
  return model.Intensity(thetaDeg, cosTheta, sinTheta, cosPhi, sinPhi) / d.z;
}

std::vector<BsdfPoint> ModelBsdfCurve(const ModelParameters& parameters, double thetaDeg, double phiDeg, double rhoLo,
                                      double rhoHi, int points) {
  std::vector<BsdfPoint> curve;
  if (!(rhoLo > 0 && rhoHi > rhoLo) || points < 2) return curve;
  const NodeModel model = FoldedModelAt(parameters, thetaDeg, phiDeg);
  const double step = std::log10(rhoHi / rhoLo) / (points - 1);
  for (int i = 0; i < points; ++i) {
    const double rho = rhoLo * std::pow(10.0, step * i);
    // The mean over the ring's arc on the disc, as the tables' rings divide
    // their light by that arc's area.
    double sum = 0;
    int onDisc = 0;
    for (int j = 0; j < kRingAzimuths; ++j) {
      const double psi = 2 * kPi * (j + 0.5) / kRingAzimuths;
      const double x = model.l + rho * std::cos(psi), y = model.m + rho * std::sin(psi);
      const double r2 = x * x + y * y;
      if (!(r2 < 1)) continue;
      sum += ModelBsdfToward(model, Direction{x, y, std::sqrt(1 - r2)});
      ++onDisc;
    }
    if (onDisc > 0) curve.push_back(BsdfPoint{rho, sum / onDisc});
  }
  return curve;
}

std::vector<BsdfPoint> ModelBsdfOverDisc(const ModelParameters& parameters, double thetaDeg, double phiDeg) {
  return ModelBsdfCurve(parameters, thetaDeg, phiDeg, kOverDiscFrom, kOverDiscTo, kOverDiscPoints);
}

}  // namespace tqln::tool
