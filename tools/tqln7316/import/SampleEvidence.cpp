#include "tools/tqln7316/import/SampleEvidence.h"

#include <algorithm>
#include <numeric>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/NearestSamples.h"

namespace tqln::tool {
namespace {

// The median of a chi-square variable of one degree of freedom: the median
// of d^2 for d normal of variance 1; and the ratio of a normal variable's
// standard deviation to the median of its absolute value.
constexpr double kChiSquareMedian = 0.454936;
constexpr double kDeviationPerMedian = 1.482602;
// The cosine is taken no smaller than at 89.4 degrees: below it a sample
// says nothing of the cosine it was multiplied by.
constexpr double kSmallestCosine = 0.01;

double Residual(const ModelParameters& model, const EvidencePoint& p) {
  return std::log(p.bsdf) - std::log(FitBsdf(model, p.rho));
}

// Twice the noise's variance is the median of the squared differences
// between each sample's residual and its nearest sample's: neighbours share
// the fit's misfit, not their noise, and the median passes over the few
// pairs a peak or an edge parts.
double NeighbourNoise(const std::vector<EvidencePoint>& points, const ModelParameters& model) {
  std::vector<Direction> directions;
  directions.reserve(points.size());
  for (const EvidencePoint& p : points) directions.push_back(p.direction);
  const NearestSamples nearest(directions, 1);
  std::vector<double> squares;
  squares.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::vector<std::size_t> j = nearest.Nearest(i, 1);
    if (j.empty()) continue;
    const double d = Residual(model, points[i]) - Residual(model, points[j.front()]);
    squares.push_back(d * d);
  }
  if (squares.empty()) return NAN;
  const auto middle = squares.begin() + static_cast<std::ptrdiff_t>(squares.size() / 2);
  std::nth_element(squares.begin(), middle, squares.end());
  return std::sqrt(*middle / (2 * kChiSquareMedian));
}

double RobustMisfit(const std::vector<EvidencePoint>& points, const ModelParameters& model) {
  std::vector<double> misfit;
  misfit.reserve(points.size());
  for (const EvidencePoint& p : points) misfit.push_back(std::fabs(Residual(model, p)));
  const auto middle = misfit.begin() + static_cast<std::ptrdiff_t>(misfit.size() / 2);
  std::nth_element(misfit.begin(), middle, misfit.end());
  return kDeviationPerMedian * *middle;
}

// At most `most` of the points, evenly by rho.
std::vector<EvidencePoint> Thinned(const std::vector<EvidencePoint>& points, std::size_t most) {
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a].rho < points[b].rho; });
  const std::size_t n = std::min(most, points.size());
  std::vector<EvidencePoint> thin;
  thin.reserve(n);
  const double step = static_cast<double>(points.size()) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) thin.push_back(points[order[static_cast<std::size_t>(i * step)]]);
  return thin;
}

// The lobe's rms on the points with each BSDF times cos^power theta_s.
double RmsReadAs(const std::vector<EvidencePoint>& points, double power, ModelKind kind) {
  std::vector<LobeFitPoint> fitted;
  fitted.reserve(points.size());
  for (const EvidencePoint& p : points) {
    fitted.push_back({p.rho, p.bsdf * std::pow(std::max(p.direction.z, kSmallestCosine), power)});
  }
  const LobeFitResult r = FitLobe(fitted, kind);
  return r.ok ? r.rmsLog : NAN;
}

}  // namespace

SampleEvidence WeighSamples(const std::vector<EvidencePoint>& points, const LobeFitResult& fit, ModelKind kind) {
  SampleEvidence e;
  if (points.size() < static_cast<std::size_t>(kMinFitPoints) || !fit.ok) return e;
  double lowestCosine = 1;
  for (const EvidencePoint& p : points) lowestCosine = std::min(lowestCosine, p.direction.z);
  e.grazingDeg = std::acos(std::clamp(lowestCosine, 0.0, 1.0)) * kDegreesPerRadian;
  e.noiseLog = NeighbourNoise(points, fit.model);
  e.misfitLog = RobustMisfit(points, fit.model);
  if (e.grazingDeg < kEvidenceGrazingDeg) return e;
  const std::vector<EvidencePoint> thin = Thinned(points, kEvidencePoints);
  double squares = 0;
  for (const EvidencePoint& p : thin) squares += Residual(fit.model, p) * Residual(fit.model, p);
  e.rmsAsRead = std::sqrt(squares / static_cast<double>(thin.size()));
  e.rmsTimesCos = RmsReadAs(thin, 1, kind);
  e.rmsOverCos = RmsReadAs(thin, -1, kind);
  return e;
}

}  // namespace tqln::tool
