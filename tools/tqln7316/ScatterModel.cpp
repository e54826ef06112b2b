#include "tools/tqln7316/ScatterModel.h"

#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/Inversion.h"

namespace tqln::tool {

const char* ModelName(ModelKind kind) {
  switch (kind) {
    case ModelKind::kGaussian: return "gaussian";
    case ModelKind::kAbg: return "abg";
    case ModelKind::kElliptical: return "elliptical";
  }
  return "";
}

NodeModel ModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg) {
  NodeModel model;
  model.parameters = parameters;
  const double p = incidencePolarDeg * kRadiansPerDegree;
  const double az = incidenceAzimuthDeg * kRadiansPerDegree;
  model.l = std::sin(p) * std::cos(az);
  model.m = std::sin(p) * std::sin(az);
  model.n = std::cos(p);
  // The frame the plug-in tilts in: u1 = (n, 0, -l)/g, u2 = (-l m, g^2, -m n)/g.
  const double g = std::sqrt(model.n * model.n + model.l * model.l);
  model.u1[0] = model.n / g;
  model.u1[1] = 0;
  model.u1[2] = -model.l / g;
  model.u2[0] = -model.l * model.m / g;
  model.u2[1] = g;
  model.u2[2] = -model.m * model.n / g;
  const double growth = parameters.sigmaGrowth * incidencePolarDeg;
  model.width = parameters.sigma + growth;
  model.major = (parameters.sigmaMajor + growth) * kRadiansPerDegree;
  model.minor = (parameters.sigmaMinor + growth) * kRadiansPerDegree;
  // At normal incidence the ABg distance |beta - beta0| is sin(theta) for
  // every phi.
  model.isotropic = parameters.kind == ModelKind::kGaussian ||
                    (parameters.kind == ModelKind::kAbg && incidencePolarDeg == 0);
  return model;
}

double NodeModel::Density(double thetaDeg, double phiDeg) const {
  if (thetaDeg > parameters.maxAngle) return 0.0;
  if (parameters.kind == ModelKind::kGaussian) {
    return std::exp(-(thetaDeg * thetaDeg) / (2 * width * width));
  }
  const double t = thetaDeg * kRadiansPerDegree, f = phiDeg * kRadiansPerDegree;
  const double s = std::sin(t), c = std::cos(t);
  const double a = -std::cos(f) * s, b = std::sin(f) * s;
  const double dx = c * l + a * u1[0] + b * u2[0];
  const double dy = c * m + a * u1[1] + b * u2[1];
  const double dz = c * n + a * u1[2] + b * u2[2];
  // Intensity per solid angle is the BSDF times the cosine to the normal.
  if (dz <= 0) return 0.0;
  const double bx = dx - l, by = dy - m;
  if (parameters.kind == ModelKind::kAbg) {
    const double distance = std::sqrt(bx * bx + by * by);
    return parameters.a / (parameters.b + std::pow(distance, parameters.g)) * dz;
  }
  const double o = parameters.orientation * kRadiansPerDegree;
  const double along = bx * std::cos(o) + by * std::sin(o);
  const double across = -bx * std::sin(o) + by * std::cos(o);
  return std::exp(-0.5 * ((along / major) * (along / major) + (across / minor) * (across / minor))) * dz;
}

double TotalIntegratedScatter(const NodeModel& model) {
  if (model.parameters.kind != ModelKind::kAbg) return 0.0;
  // The BSDF times the projected solid angle is the BSDF over the unit disc
  // of direction cosines; taken in polar coordinates around beta0, where the
  // peak lies, the inner integral is A rho / (B + rho^g).
  const double a = model.parameters.a, b = model.parameters.b, g = model.parameters.g;
  const double bx = model.l, by = model.m;
  const double inside = 1 - (bx * bx + by * by);
  constexpr int kTurnSteps = 512;
  double sum = 0;
  for (int i = 0; i < kTurnSteps; ++i) {
    const double psi = 2 * kPi * i / kTurnSteps;
    const double dot = bx * std::cos(psi) + by * std::sin(psi);
    const double reach = -dot + std::sqrt(dot * dot + inside);  // distance to the disc's edge
    sum += IntegrateGeometric([&](double rho) { return a * rho / (b + std::pow(rho, g)); }, reach);
  }
  return sum * (2 * kPi / kTurnSteps);
}

}  // namespace tqln::tool
