#include "tools/tqln7316/import/PsdFit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <fmt/format.h>

#include "tools/tqln7316/import/LobeFit.h"

namespace tqln::tool {
namespace {

// x = ln A, ln B, C: logarithms keep A and B positive without bounds.
constexpr int kParameters = 3;
// The share of the samples, lowest in frequency, that give the start's
// level, and highest, that give its far slope.
constexpr double kEndShare = 0.05;
// Where a fit extends a measured spectrum: this many points a decade, down
// to this many decades below the lowest measured point.
constexpr int kFitPointsPerDecade = 20;
constexpr double kFitDecadesBelow = 3.0;

struct LogResiduals {
  const std::vector<PsdSample>& samples;

  int inputs() const { return kParameters; }
  int values() const { return static_cast<int>(samples.size()); }

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const {
    const double b = std::exp(x[1]);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double w = (b * samples[i].f) * (b * samples[i].f);
      r[static_cast<Eigen::Index>(i)] = x[0] - 0.5 * x[2] * std::log1p(w) - std::log(samples[i].psd);
    }
    return 0;
  }

  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& j) const {
    const double b = std::exp(x[1]);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto row = static_cast<Eigen::Index>(i);
      const double w = (b * samples[i].f) * (b * samples[i].f);
      j(row, 0) = 1;
      j(row, 1) = -x[2] * w / (1 + w);
      j(row, 2) = -0.5 * std::log1p(w);
    }
    return 0;
  }
};

// The start: the level of the lowest frequencies, the slope of the highest,
// and the knee where that slope's line meets the level.
Eigen::VectorXd StartOf(std::vector<PsdSample> s) {
  std::sort(s.begin(), s.end(), [](const PsdSample& a, const PsdSample& b) { return a.f < b.f; });
  const std::size_t end = std::max<std::size_t>(3, static_cast<std::size_t>(kEndShare * static_cast<double>(s.size())));
  double level = 0;
  for (std::size_t i = 0; i < end; ++i) level += std::log(s[i].psd) / static_cast<double>(end);
  // A straight line through the highest samples in log-log.
  double mx = 0, my = 0;
  for (std::size_t i = s.size() - end; i < s.size(); ++i) {
    mx += std::log(s[i].f) / static_cast<double>(end);
    my += std::log(s[i].psd) / static_cast<double>(end);
  }
  double sxy = 0, sxx = 0;
  for (std::size_t i = s.size() - end; i < s.size(); ++i) {
    const double dx = std::log(s[i].f) - mx;
    sxy += dx * (std::log(s[i].psd) - my);
    sxx += dx * dx;
  }
  const double slope = sxx > 0 ? sxy / sxx : -2;
  const double c = std::max(0.5, -slope);
  // level = my - c (ln f_knee - mx): the knee's frequency is 1 / B.
  const double lnKnee = mx + (my - level) / c;
  Eigen::VectorXd x(kParameters);
  x << level, -lnKnee, c;
  return x;
}

}  // namespace

PsdFitResult FitKCorrelation(const std::vector<PsdSample>& samples) {
  PsdFitResult result;
  result.samples = static_cast<int>(samples.size());
  if (result.samples < kMinFitPoints) {
    result.failure = fmt::format("{} samples of the PSD, too few to fit (at least {})", result.samples, kMinFitPoints);
    return result;
  }
  LogResiduals residuals{samples};
  // A knee off by a few either way from the start's still converges; the
  // best of three is kept.
  double best = HUGE_VAL;
  Eigen::VectorXd bestX;
  const Eigen::VectorXd start = StartOf(samples);
  for (const double knee : {-1.0, 0.0, 1.0}) {
    Eigen::VectorXd x = start;
    x[1] += knee;
    Eigen::LevenbergMarquardt<LogResiduals, double> lm(residuals);
    lm.parameters.maxfev = 2000;
    lm.minimize(x);
    Eigen::VectorXd r(residuals.values());
    residuals(x, r);
    const double rms = std::sqrt(r.squaredNorm() / static_cast<double>(r.size()));
    if (std::isfinite(rms) && rms < best) {
      best = rms;
      bestX = x;
    }
  }
  if (bestX.size() != kParameters) {
    result.failure = "the fit did not converge";
    return result;
  }
  result.a = std::exp(bestX[0]);
  result.b = std::exp(bestX[1]);
  result.c = bestX[2];
  result.rmsLog = best;
  if (!(result.c > 0)) {
    result.failure = fmt::format("the fitted C = {:.3g} does not fall off", result.c);
    return result;
  }
  Eigen::VectorXd r(residuals.values());
  Eigen::MatrixXd j(residuals.values(), kParameters);
  residuals(bestX, r);
  residuals.df(bestX, j);
  const std::vector<double> sx = ParameterSigmas(j, r);
  // A and B were fitted as their logarithms: to first order their
  // uncertainties are the logarithms' times their values.
  result.parameters = {{"A", "--psd-A", result.a, result.a * sx[0]},
                       {"B", "--psd-B", result.b, result.b * sx[1]},
                       {"C", "--psd-C", result.c, sx[2]}};
  result.ok = true;
  return result;
}

double FittedPsd(const PsdFitResult& fit, double f) { return fit.a / std::pow(1 + (fit.b * f) * (fit.b * f), fit.c / 2); }

std::shared_ptr<const TabulatedSpectrum> ExtendedByFit(const std::vector<SpectrumPoint>& measured,
                                                       const PsdFitResult& fit, double top) {
  const double low = measured.front().f, high = measured.back().f;
  std::vector<SpectrumPoint> points;
  const int below = static_cast<int>(kFitDecadesBelow * kFitPointsPerDecade);
  for (int k = below; k >= 1; --k) {
    const double f = low * std::pow(10.0, -static_cast<double>(k) / kFitPointsPerDecade);
    points.push_back({f, FittedPsd(fit, f)});
  }
  points.insert(points.end(), measured.begin(), measured.end());
  for (int k = 1; high * std::pow(10.0, static_cast<double>(k - 1) / kFitPointsPerDecade) < top; ++k) {
    const double f = high * std::pow(10.0, static_cast<double>(k) / kFitPointsPerDecade);
    points.push_back({f, FittedPsd(fit, f)});
  }
  return std::make_shared<const TabulatedSpectrum>(SpectrumThrough(points).MeasuredOver(low, high));
}

}  // namespace tqln::tool
