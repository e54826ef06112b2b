#include "tools/tqln7316/import/LobeFit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <fmt/format.h>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Parameters x of the fit. Harvey-Shack: ln b0, ln l, s, ln floor. ABg:
// ln A, ln B, g, ln floor. Logarithms keep amplitudes and widths positive
// without bounds.
constexpr int kParameters = 4;

ModelParameters ModelOf(ModelKind kind, const Eigen::VectorXd& x) {
  ModelParameters m;
  m.kind = kind;
  if (kind == ModelKind::kHarveyShack) {
    m.b0 = std::exp(x[0]);
    m.l = std::exp(x[1]);
    m.s = x[2];
  } else {
    m.a = std::exp(x[0]);
    m.b = std::exp(x[1]);
    m.g = x[2];
  }
  // The parameters hold the floor's total reflectance, pi times its BSDF.
  m.floor = kPi * std::exp(x[3]);
  return m;
}

// Residuals ln(model) - ln(measured) and their derivatives in closed form.
struct LogResiduals {
  const std::vector<LobeFitPoint>& points;
  ModelKind kind;

  int inputs() const { return kParameters; }
  int values() const { return static_cast<int>(points.size()); }

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
    const ModelParameters m = ModelOf(kind, x);
    for (std::size_t i = 0; i < points.size(); ++i) {
      f[static_cast<Eigen::Index>(i)] = std::log(FitBsdf(m, points[i].rho)) - std::log(points[i].bsdf);
    }
    return 0;
  }

  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& j) const {
    const ModelParameters m = ModelOf(kind, x);
    const double floor = FloorBsdf(m);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto row = static_cast<Eigen::Index>(i);
      const double rho = points[i].rho;
      const double total = FitBsdf(m, rho), lobe = total - floor;
      if (kind == ModelKind::kHarveyShack) {
        const double r2 = (rho / m.l) * (rho / m.l), u = 1 + r2;
        j(row, 0) = lobe / total;
        j(row, 1) = -lobe * m.s * r2 / (u * total);
        j(row, 2) = lobe * 0.5 * std::log(u) / total;
      } else {
        const double power = std::pow(rho, m.g), denominator = m.b + power;
        j(row, 0) = lobe / total;
        j(row, 1) = -lobe * m.b / denominator / total;
        // rho^g ln rho vanishes at rho = 0.
        j(row, 2) = rho > 0 ? -lobe * power * std::log(rho) / denominator / total : 0.0;
      }
      j(row, 3) = floor / total;
    }
    return 0;
  }
};

double RmsOf(const Eigen::VectorXd& f) { return std::sqrt(f.squaredNorm() / static_cast<double>(f.size())); }

// A start for the Harvey-Shack parameters read off the data: the level near
// specular, the log-log slope of the outer half, the shoulder where the two
// meet, and a floor below the smallest value.
Eigen::VectorXd HarveyShackStart(std::vector<LobeFitPoint> p, double floorShare) {
  std::sort(p.begin(), p.end(), [](const LobeFitPoint& a, const LobeFitPoint& b) { return a.rho < b.rho; });
  const std::size_t n = p.size();
  const std::size_t inner = std::max<std::size_t>(3, n / 100);
  double lnInner = 0, rhoInner = 0;
  for (std::size_t i = 0; i < inner; ++i) {
    lnInner += std::log(p[i].bsdf);
    rhoInner += p[i].rho;
  }
  lnInner /= static_cast<double>(inner);
  rhoInner /= static_cast<double>(inner);
  // Slope of ln f against ln rho over the outer half of ln rho.
  const double lnLo = std::log(std::max(p.front().rho, 1e-6)), lnHi = std::log(p.back().rho);
  const double lnMid = 0.5 * (lnLo + lnHi);
  double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0, minValue = p.front().bsdf;
  for (const auto& q : p) {
    minValue = std::min(minValue, q.bsdf);
    if (!(q.rho > 0) || std::log(q.rho) < lnMid) continue;
    const double x = std::log(q.rho), y = std::log(q.bsdf);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    ++count;
  }
  double slope = -2;
  if (count >= 2 && sxx * count - sx * sx > 0) slope = (sxy * count - sx * sy) / (sxx * count - sx * sx);
  slope = std::clamp(slope, -4.0, -0.5);
  // Far law f = b0 (rho / l)^s through the outer points' centre gives l.
  const double xc = count > 0 ? sx / count : lnHi, yc = count > 0 ? sy / count : std::log(minValue);
  double lnL = std::clamp(xc - (yc - lnInner) / slope, std::log(1e-4), std::log(1.0));
  // The inner points lie on the shoulder already when l is below their rho.
  const double r = rhoInner / std::exp(lnL);
  const double lnB0 = lnInner - 0.5 * slope * std::log(1 + r * r);
  Eigen::VectorXd x(kParameters);
  x << lnB0, lnL, slope, std::log(minValue * floorShare);
  return x;
}

}  // namespace

double FloorBsdf(const ModelParameters& model) { return model.floor / kPi; }

LobeFitResult FitLobe(const std::vector<LobeFitPoint>& points, ModelKind kind) {
  LobeFitResult result;
  result.points = static_cast<int>(points.size());
  if (result.points < kMinFitPoints) {
    result.failure = fmt::format("{} samples outside the core, too few to fit (at least {})", result.points, kMinFitPoints);
    return result;
  }
  LogResiduals residuals{points, kind};
  double best = HUGE_VAL;
  // Two starts, a floor well below the data and one near its lowest values:
  // a lobe with a floor and a lobe without one have different basins.
  for (double floorShare : {1e-3, 0.5}) {
    Eigen::VectorXd x = HarveyShackStart(points, floorShare);
    if (kind == ModelKind::kAbg) {
      // A / (B + rho^g) with g = -s, B = l^g and A = b0 B matches the start's
      // shoulder and far slope.
      const double g = -x[2], lnB = g * x[1];
      x[0] = x[0] + lnB;
      x[1] = lnB;
      x[2] = g;
    }
    Eigen::LevenbergMarquardt<LogResiduals, double> lm(residuals);
    lm.parameters.maxfev = 2000;
    lm.minimize(x);
    Eigen::VectorXd f(points.size());
    residuals(x, f);
    const double rms = RmsOf(f);
    if (std::isfinite(rms) && rms < best) {
      best = rms;
      result.model = ModelOf(kind, x);
      result.rmsLog = rms;
      result.iterations = static_cast<int>(lm.iter);
      result.ok = true;
    }
  }
  if (!result.ok) {
    result.failure = "the fit did not converge";
    return result;
  }
  const ModelParameters& m = result.model;
  if (kind == ModelKind::kHarveyShack && !(m.s < 0)) {
    result.ok = false;
    result.failure = fmt::format("the fitted far slope s = {:.3g} does not fall off", m.s);
  } else if (kind == ModelKind::kAbg && !(m.g > 0)) {
    result.ok = false;
    result.failure = fmt::format("the fitted g = {:.3g} does not fall off", m.g);
  }
  return result;
}

}  // namespace tqln::tool
