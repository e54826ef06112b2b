#include "tools/tqln7316/import/LobeFit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <fmt/format.h>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// A lobe that fits the samples within this factor of the floor alone's rms
// is no lobe: the data are flat.
constexpr double kFlatFit = 1.01;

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

// What the starts are read off: the level near specular, where it falls to
// half of that, and the lowest value.
struct DataShape {
  double lnInner = 0, rhoInner = 0, rhoHalf = 0, lowest = 0;
};

DataShape ShapeOf(std::vector<LobeFitPoint> p) {
  std::sort(p.begin(), p.end(), [](const LobeFitPoint& a, const LobeFitPoint& b) { return a.rho < b.rho; });
  DataShape d;
  const std::size_t inner = std::max<std::size_t>(3, p.size() / 100);
  for (std::size_t i = 0; i < inner; ++i) {
    d.lnInner += std::log(p[i].bsdf);
    d.rhoInner += p[i].rho;
  }
  d.lnInner /= static_cast<double>(inner);
  d.rhoInner /= static_cast<double>(inner);
  d.lowest = p.front().bsdf;
  for (const auto& q : p) d.lowest = std::min(d.lowest, q.bsdf);
  // The first run of points below half the inner level, a few in a row so
  // that noise does not stop the walk early.
  constexpr int kRun = 5;
  const double half = std::log(0.5) + d.lnInner;
  int below = 0;
  d.rhoHalf = p.back().rho;
  for (const auto& q : p) {
    below = std::log(q.bsdf) < half ? below + 1 : 0;
    if (below == kRun) {
      d.rhoHalf = q.rho;
      break;
    }
  }
  d.rhoHalf = std::max(d.rhoHalf, d.rhoInner);
  return d;
}

// A Harvey-Shack start of far slope s whose shoulder is `lScale` times the
// one the half level gives: b0 (1 + (rho/l)^2)^(s/2) halves at
// rho = l sqrt(2^(-2/s) - 1).
Eigen::VectorXd HarveyShackStart(const DataShape& d, double s, double lScale, double floorShare) {
  const double l = lScale * d.rhoHalf / std::sqrt(std::pow(2.0, -2 / s) - 1);
  const double r = d.rhoInner / l;
  Eigen::VectorXd x(kParameters);
  x << d.lnInner - 0.5 * s * std::log(1 + r * r), std::log(l), s, std::log(d.lowest * floorShare);
  return x;
}

// Every k-th point by rho, at most `most` of them: a cheap stand-in for the
// whole set while the starts are tried.
std::vector<LobeFitPoint> Thinned(std::vector<LobeFitPoint> p, std::size_t most) {
  if (p.size() <= most) return p;
  std::sort(p.begin(), p.end(), [](const LobeFitPoint& a, const LobeFitPoint& b) { return a.rho < b.rho; });
  std::vector<LobeFitPoint> thin;
  const double step = static_cast<double>(p.size()) / static_cast<double>(most);
  for (std::size_t i = 0; i < most; ++i) thin.push_back(p[static_cast<std::size_t>(i * step)]);
  return thin;
}

// The floor alone, the least-squares constant in log BSDF: the mean of ln
// BSDF. The lobe's amplitude is 0; its shape keeps the neutral values of a
// start (a shoulder of 1, a slope of 2) that nothing evaluates.
void FitFloorAlone(const std::vector<LobeFitPoint>& points, LobeFitResult& result) {
  double sum = 0;
  for (const LobeFitPoint& p : points) sum += std::log(p.bsdf);
  const double mean = sum / static_cast<double>(points.size());
  double squares = 0;
  for (const LobeFitPoint& p : points) squares += (std::log(p.bsdf) - mean) * (std::log(p.bsdf) - mean);
  ModelParameters& m = result.model;
  if (m.kind == ModelKind::kHarveyShack) {
    m.b0 = 0;
    m.l = 1;
    m.s = -2;
  } else {
    m.a = 0;
    m.b = 1;
    m.g = 2;
  }
  m.floor = kPi * std::exp(mean);
  result.rmsLog = std::sqrt(squares / static_cast<double>(points.size()));
}

}  // namespace

double FloorBsdf(const ModelParameters& model) { return model.floor / kPi; }

bool HasLobe(const ModelParameters& model) {
  return model.kind == ModelKind::kAbg ? model.a > 0 : model.b0 > 0;
}

LobeFitResult FitLobe(const std::vector<LobeFitPoint>& points, ModelKind kind) {
  LobeFitResult result;
  result.points = static_cast<int>(points.size());
  if (result.points < kMinFitPoints) {
    result.failure = fmt::format("{} samples outside the core, too few to fit (at least {})", result.points, kMinFitPoints);
    return result;
  }
  // Starts over a spread of far slopes, shoulders and floors, each run on a
  // thinned set; the best is then run on every point. A lobe and a floor
  // have several basins (a spike inside the core that nothing measures is
  // one), so one start is not enough.
  constexpr std::size_t kThinPoints = 1500;
  const std::vector<LobeFitPoint> thin = Thinned(points, kThinPoints);
  const DataShape shape = ShapeOf(points);
  auto run = [&](const std::vector<LobeFitPoint>& on, Eigen::VectorXd& x, int evaluations) {
    LogResiduals residuals{on, kind};
    Eigen::LevenbergMarquardt<LogResiduals, double> lm(residuals);
    lm.parameters.maxfev = evaluations;
    lm.minimize(x);
    Eigen::VectorXd f(on.size());
    residuals(x, f);
    result.iterations += static_cast<int>(lm.iter);
    return RmsOf(f);
  };
  double best = HUGE_VAL;
  Eigen::VectorXd bestX;
  for (double s : {-1.5, -2.0, -2.5, -3.0, -4.0}) {
    for (double lScale : {0.5, 1.0, 2.0}) {
      for (double floorShare : {1e-3, 0.5}) {
        Eigen::VectorXd x = HarveyShackStart(shape, s, lScale, floorShare);
        if (kind == ModelKind::kAbg) {
          // A / (B + rho^g) with g = -s, B = l^g and A = b0 B has the start's
          // shoulder and far slope.
          const double g = -x[2], lnB = g * x[1];
          x[0] = x[0] + lnB;
          x[1] = lnB;
          x[2] = g;
        }
        const double rms = run(thin, x, 300);
        if (std::isfinite(rms) && rms < best) {
          best = rms;
          bestX = x;
        }
      }
    }
  }
  if (bestX.size() == kParameters) {
    const double rms = run(points, bestX, 2000);
    if (std::isfinite(rms)) {
      result.model = ModelOf(kind, bestX);
      result.rmsLog = rms;
      result.ok = true;
    }
  }
  if (!result.ok) {
    result.failure = "the fit did not converge";
    return result;
  }
  // A lobe that does not fall off, or one that fits no better than the
  // floor alone, is the floor's work: flat data (a diffuse standard, a matte
  // paint), which a lobe of a shoulder far beyond the samples and an absurd
  // slope would otherwise mimic.
  const ModelParameters& m = result.model;
  const bool fallsOff = kind == ModelKind::kHarveyShack ? m.s < 0 : m.g > 0;
  LobeFitResult flat = result;
  FitFloorAlone(points, flat);
  if (!fallsOff || !(flat.rmsLog > kFlatFit * result.rmsLog)) {
    result.model = flat.model;
    result.rmsLog = flat.rmsLog;
  }
  return result;
}

}  // namespace tqln::tool
