#include "tools/tqln7316/analysis/DrawnDistribution.h"

#include <algorithm>
#include <cmath>
#include <numeric>


namespace tqln::tool {
namespace {

// Sorted values with equal weights; the draws whose value `usable` refuses
// count as redrawn.
template <class Usable>
DrawnDistribution FromDraws(std::vector<double> values, Usable usable) {
  DrawnDistribution d;
  const double draws = static_cast<double>(values.size());
  values.erase(std::remove_if(values.begin(), values.end(), [&](double v) { return !usable(v); }), values.end());
  std::sort(values.begin(), values.end());
  d.redrawn = 1 - static_cast<double>(values.size()) / draws;
  d.weights.assign(values.size(), values.empty() ? 0.0 : 1.0 / static_cast<double>(values.size()));
  d.values = std::move(values);
  return d;
}

}  // namespace

DrawnDistribution DrawnPolarAngles(const PolarRow& p) {
  std::vector<double> values;
  values.reserve(kDrawValues);
  ForEachPolarDraw(p, [&](int, double theta) { values.push_back(theta); });
  // The sampler draws again wherever the angle has no azimuth row (NaN,
  // infinite or negative).
  return FromDraws(std::move(values), [](double theta) { return AzimuthRowFor(theta) >= 0; });
}

DrawnDistribution DrawnPolarAngles(const std::array<double, kPolarQuantileCount>& p) {
  PolarRow row;
  std::copy(p.begin(), p.end(), row);
  return DrawnPolarAngles(row);
}

DrawnDistribution DrawnAzimuths(const float* row) {
  float copy[kAzimuthColumnCount];
  std::copy(row, row + kAzimuthColumnCount, copy);
  std::vector<double> values;
  values.reserve(kDrawValues);
  ForEachAzimuthDraw(copy, [&](int, double phi) { values.push_back(phi); });
  // A non-finite azimuth makes a non-finite candidate, which is drawn again.
  return FromDraws(std::move(values), [](double phi) { return std::isfinite(phi); });
}

double DrawnCdf(const DrawnDistribution& d, double x) {
  const auto end = std::upper_bound(d.values.begin(), d.values.end(), x);
  return std::accumulate(d.weights.begin(), d.weights.begin() + (end - d.values.begin()), 0.0);
}

double DrawnMassAbove(const DrawnDistribution& d, double x) {
  const auto begin = std::upper_bound(d.values.begin(), d.values.end(), x);
  return std::accumulate(d.weights.begin() + (begin - d.values.begin()), d.weights.end(), 0.0);
}

double DrawnMean(const DrawnDistribution& d) {
  double sum = 0;
  for (std::size_t i = 0; i < d.values.size(); ++i) sum += d.weights[i] * d.values[i];
  return sum;
}

double DrawnRms(const DrawnDistribution& d) {
  double sum = 0;
  for (std::size_t i = 0; i < d.values.size(); ++i) sum += d.weights[i] * d.values[i] * d.values[i];
  return std::sqrt(sum);
}

double KsDistance(const DrawnDistribution& d, const std::function<double(double)>& cdf) {
  // The drawn CDF steps at each value: the largest difference lies just
  // below or at a step, where the continuous CDF is the same.
  double below = 0, largest = 0;
  for (std::size_t i = 0; i < d.values.size();) {
    const double x = d.values[i];
    double at = below;
    for (; i < d.values.size() && d.values[i] == x; ++i) at += d.weights[i];
    const double f = cdf(x);
    largest = std::max({largest, std::fabs(f - below), std::fabs(at - f)});
    below = at;
  }
  return largest;
}

double KsDistance(const DrawnDistribution& a, const DrawnDistribution& b) {
  // Both CDFs are steps; their difference changes only at a value of either.
  double fa = 0, fb = 0, largest = 0;
  std::size_t i = 0, j = 0;
  while (i < a.values.size() || j < b.values.size()) {
    const double x =
        j == b.values.size() || (i < a.values.size() && a.values[i] <= b.values[j]) ? a.values[i] : b.values[j];
    for (; i < a.values.size() && a.values[i] == x; ++i) fa += a.weights[i];
    for (; j < b.values.size() && b.values[j] == x; ++j) fb += b.weights[j];
    largest = std::max(largest, std::fabs(fa - fb));
  }
  return largest;
}

DrawnDistribution Kept(const DrawnDistribution& d, const std::function<double(double)>& keep, double& keptShare) {
  DrawnDistribution kept;
  kept.values = d.values;
  kept.weights.resize(d.weights.size());
  keptShare = 0;
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    kept.weights[i] = d.weights[i] * keep(d.values[i]);
    keptShare += kept.weights[i];
  }
  if (!(keptShare > 0)) {
    kept.values.clear();
    kept.weights.clear();
    return kept;
  }
  for (double& w : kept.weights) w /= keptShare;
  return kept;
}

}  // namespace tqln::tool
