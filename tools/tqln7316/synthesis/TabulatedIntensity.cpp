#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Theta points: 0, then geometric from 1e-3 degrees to 1 degree (a lobe as
// narrow as an instrument's core is resolved), then even steps, finer near
// the specular direction where measured lobes change fastest.
constexpr double kSmallest = 1e-3;
constexpr double kGeometricRatio = 1.1;
constexpr double kFineStep = 0.05, kFineUntil = 10.0;
constexpr double kCoarseStep = 0.1;

}  // namespace

double TabulatedIntensity::AzimuthStep() { return 2 * kPi / kAzimuthPoints; }

std::vector<double> TabulatedIntensity::ThetaPoints(double top) {
  std::vector<double> theta{0};
  for (double t = kSmallest; t < 1 && t < top; t *= kGeometricRatio) theta.push_back(t);
  for (double t = 1; t < top; t += t < kFineUntil ? kFineStep : kCoarseStep) {
    if (t > theta.back()) theta.push_back(t);
  }
  if (top > theta.back()) theta.push_back(top);
  return theta;
}

TabulatedIntensity::TabulatedIntensity(const std::function<double(double, double)>& intensity, double top)
    : theta_(ThetaPoints(top)) {
  values_.resize(theta_.size() * kAzimuthPoints);
  for (std::size_t i = 0; i < theta_.size(); ++i) {
    for (int c = 0; c < kAzimuthPoints; ++c) {
      values_[i * kAzimuthPoints + static_cast<std::size_t>(c)] = intensity(theta_[i], c * (360.0 / kAzimuthPoints));
    }
  }
  Settle();
}

TabulatedIntensity::TabulatedIntensity(std::vector<double> values, double top)
    : theta_(ThetaPoints(top)), values_(std::move(values)) {
  if (values_.size() != theta_.size() * kAzimuthPoints) {
    throw std::invalid_argument(fmt::format("A tabulated intensity up to {:g} degrees takes {} values, not {}.", top,
                                            theta_.size() * kAzimuthPoints, values_.size()));
  }
  Settle();
}

void TabulatedIntensity::Settle() {
  rings_.resize(theta_.size());
  for (std::size_t i = 0; i < theta_.size(); ++i) {
    double sum = 0;
    for (int c = 0; c < kAzimuthPoints; ++c) {
      double& v = values_[i * kAzimuthPoints + static_cast<std::size_t>(c)];
      v = std::max(0.0, v);
      sum += v;
      peak_ = std::max(peak_, v);
    }
    // The trapezoid rule is exact for what is linear between the points.
    rings_[i] = sum * AzimuthStep();
  }
}

std::size_t TabulatedIntensity::IntervalOf(double thetaDeg, double& t) const {
  if (!(thetaDeg > 0)) {
    t = 0;
    return 0;
  }
  if (thetaDeg >= theta_.back()) {
    t = 1;
    return theta_.size() - 2;
  }
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(theta_.begin(), theta_.end(), thetaDeg) - theta_.begin()) - 1;
  t = (thetaDeg - theta_[i]) / (theta_[i + 1] - theta_[i]);
  return i;
}

double TabulatedIntensity::At(double thetaDeg, double cosPhi, double sinPhi) const {
  if (thetaDeg > theta_.back()) return 0;
  double t = 0;
  const std::size_t i = IntervalOf(thetaDeg, t);
  double phi = std::atan2(sinPhi, cosPhi) / AzimuthStep();
  if (phi < 0) phi += kAzimuthPoints;
  // A tiny negative angle wraps to the turn's end itself: that is column 0.
  if (!(phi < kAzimuthPoints)) phi = 0;
  const std::size_t c = static_cast<std::size_t>(phi);
  const double u = phi - static_cast<double>(c);
  const std::size_t c2 = c + 1 == static_cast<std::size_t>(kAzimuthPoints) ? 0 : c + 1;
  const double* lo = &values_[i * kAzimuthPoints];
  const double* hi = lo + kAzimuthPoints;
  return (1 - t) * (lo[c] * (1 - u) + lo[c2] * u) + t * (hi[c] * (1 - u) + hi[c2] * u);
}

double TabulatedIntensity::RingIntegral(double thetaDeg) const {
  if (thetaDeg > theta_.back()) return 0;
  double t = 0;
  const std::size_t i = IntervalOf(thetaDeg, t);
  return (1 - t) * rings_[i] + t * rings_[i + 1];
}

}  // namespace tqln::tool
