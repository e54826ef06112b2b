/*
 * Holds scattered intensity on rings of theta by whole-degree columns of phi and answers two
 * questions: the intensity in a direction, and a ring's integral over the turn. Each public
 * constructor fixes the rings first, then hands the values to Settle, which clamps them and
 * derives the ring integrals and the peak. At interpolates on theta_, while RingIntegral
 * interpolates on ringTheta_, which WithRings can make finer without touching the values.
 */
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

// The index of the interval of `points` that holds theta, and theta's
// place within it, from 0 to 1.
std::size_t IntervalOf(const std::vector<double>& points, double thetaDeg, double& t) {
  // Written as a negation so that NaN also lands on the first point.
  if (!(thetaDeg > 0)) {
    t = 0;
    return 0;
  }
  if (thetaDeg >= points.back()) {
    t = 1;
    // The last interval, not the last point: callers read entry i + 1, so the list needs at least
    // two points.
    return points.size() - 2;
  }
  // The first point above theta, less one: with points 0, 1, 2 and theta 1 this gives i = 1 and t
  // = 0.
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(points.begin(), points.end(), thetaDeg) - points.begin()) - 1;
  t = (thetaDeg - points[i]) / (points[i + 1] - points[i]);
  return i;
}

bool StartsAtZeroIncreasing(const std::vector<double>& theta) {
  // Looks for a pair that fails to rise, so duplicates and NaN are refused too.
  const bool increasing =
      std::adjacent_find(theta.begin(), theta.end(), [](double a, double b) { return !(b > a); }) == theta.end();
  return theta.size() >= 2 && theta.front() == 0 && increasing;
}

}  // namespace

double TabulatedIntensity::AzimuthStep() { return 2 * kPi / kAzimuthPoints; }

std::vector<double> TabulatedIntensity::ThetaPoints(double top) {
  std::vector<double> theta{0};
  // 73 points, the last near 0.956 degrees, unless `top` comes sooner.
  for (double t = kSmallest; t < 1 && t < top; t *= kGeometricRatio) theta.push_back(t);
  // The step is picked from the angle being left. For a top of 1.12 this adds 1, 1.05 and 1.10,
  // and the line after the loop adds 1.12.
  for (double t = 1; t < top; t += t < kFineUntil ? kFineStep : kCoarseStep) {
    if (t > theta.back()) theta.push_back(t);
  }
  if (top > theta.back()) theta.push_back(top);
  return theta;
}

TabulatedIntensity::TabulatedIntensity(const std::function<double(double, double)>& intensity, double top)
    : theta_(ThetaPoints(top)) {
  std::vector<double> values(theta_.size() * kAzimuthPoints);
  for (std::size_t i = 0; i < theta_.size(); ++i) {
    for (int c = 0; c < kAzimuthPoints; ++c) {
      values[i * kAzimuthPoints + static_cast<std::size_t>(c)] = intensity(theta_[i], c * (360.0 / kAzimuthPoints));
    }
  }
  Settle(std::move(values));
}

TabulatedIntensity::TabulatedIntensity(std::vector<double> values, double top) : theta_(ThetaPoints(top)) {
  // The count follows from `top` alone: 0.001 degrees gives two rings, hence 720 values.
  if (values.size() != theta_.size() * kAzimuthPoints) {
    throw std::invalid_argument(fmt::format("A tabulated intensity up to {:g} degrees takes {} values, not {}.", top,
                                            theta_.size() * kAzimuthPoints, values.size()));
  }
  Settle(std::move(values));
}

TabulatedIntensity::TabulatedIntensity(std::vector<double> theta, std::vector<double> values) : theta_(std::move(theta)) {
  // Tests the member, since the parameter has been moved from.
  if (!StartsAtZeroIncreasing(theta_)) {
    throw std::invalid_argument("A tabulated intensity's rings lie at increasing angles from 0 degrees.");
  }
  if (values.size() != theta_.size() * kAzimuthPoints) {
    throw std::invalid_argument(fmt::format("A tabulated intensity of {} rings takes {} values, not {}.", theta_.size(),
                                            theta_.size() * kAzimuthPoints, values.size()));
  }
  Settle(std::move(values));
}

TabulatedIntensity TabulatedIntensity::WithRings(std::vector<double> ringTheta, std::vector<double> ringIntegrals) const {
  // The tops must match exactly, because RingIntegral cuts off at theta_'s end but searches
  // ringTheta_.
  if (!StartsAtZeroIncreasing(ringTheta) || ringTheta.back() != Top() || ringIntegrals.size() != ringTheta.size()) {
    throw std::invalid_argument("A finer tabulation's rings lie at increasing angles from 0 to the grid's top, one "
                                "integral each.");
  }
  TabulatedIntensity finer = *this;
  finer.ringTheta_ = std::move(ringTheta);
  finer.rings_ = std::move(ringIntegrals);
  return finer;
}

void TabulatedIntensity::Settle(std::vector<double> values) {
  rings_.resize(theta_.size());
  for (std::size_t i = 0; i < theta_.size(); ++i) {
    double sum = 0;
    for (int c = 0; c < kAzimuthPoints; ++c) {
      double& v = values[i * kAzimuthPoints + static_cast<std::size_t>(c)];
      // With 0.0 as the first argument, NaN becomes 0 as well. Clamping before summing keeps the
      // ring integrals consistent with At.
      v = std::max(0.0, v);
      sum += v;
      peak_ = std::max(peak_, v);
    }
    // The trapezoid rule is exact for what is linear between the points.
    rings_[i] = sum * AzimuthStep();
  }
  ringTheta_ = theta_;
  values_ = std::make_shared<const std::vector<double>>(std::move(values));
}

double TabulatedIntensity::At(double thetaDeg, double cosPhi, double sinPhi) const {
  if (thetaDeg > theta_.back()) return 0;
  double t = 0;
  const std::size_t i = IntervalOf(theta_, thetaDeg, t);
  // Azimuth in columns: -0.5 degrees becomes 359.5, halfway between column 359 and column 0.
  double phi = std::atan2(sinPhi, cosPhi) / AzimuthStep();
  if (phi < 0) phi += kAzimuthPoints;
  // A tiny negative angle wraps to the turn's end itself: that is column 0.
  if (!(phi < kAzimuthPoints)) phi = 0;
  const std::size_t c = static_cast<std::size_t>(phi);
  const double u = phi - static_cast<double>(c);
  const std::size_t c2 = c + 1 == static_cast<std::size_t>(kAzimuthPoints) ? 0 : c + 1;
  const double* lo = values_->data() + i * kAzimuthPoints;
  const double* hi = lo + kAzimuthPoints;
  return (1 - t) * (lo[c] * (1 - u) + lo[c2] * u) + t * (hi[c] * (1 - u) + hi[c2] * u);
}

double TabulatedIntensity::RingIntegral(double thetaDeg) const {
  if (thetaDeg > theta_.back()) return 0;
  double t = 0;
  const std::size_t i = IntervalOf(ringTheta_, thetaDeg, t);
  // Integrating At's blend over phi gives this same blend of two rings when ringTheta_ is theta_.
  return (1 - t) * rings_[i] + t * rings_[i + 1];
}

}  // namespace tqln::tool
