// A node's scattered intensity given as numbers rather than a formula: per
// unit solid angle on a grid of scatter angle theta and table azimuth phi
// about the passed ray, bilinear between the grid's points. Measured scatter
// comes to the table builder this way. Being piecewise linear in phi over
// whole degrees, a ring's integral is exact from the grid: the builder's
// polar density needs no quadrature over the turn.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace tqln::tool {

class TabulatedIntensity {
 public:
  // Points in phi: one a degree.
  static constexpr int kAzimuthPoints = 360;

  // `intensity(theta, phi)` (degrees) at every point: theta from 0 to `top`
  // in the steps below, phi in whole degrees.
  TabulatedIntensity(const std::function<double(double thetaDeg, double phiDeg)>& intensity, double top);
  // The intensities given at every point, theta by theta (ThetaPoints(top)),
  // each theta's kAzimuthPoints in whole degrees from 0: for a source that
  // evaluates all points at once.
  TabulatedIntensity(std::vector<double> values, double top);
  // The same on rings at the given theta, increasing from 0.
  TabulatedIntensity(std::vector<double> theta, std::vector<double> values);

  // These intensities with the ring integrals of a finer tabulation of the
  // same function (at increasing ringTheta from 0 to Top()), the values
  // shared: the function's polar distribution, to measure a build from
  // this grid against.
  TabulatedIntensity WithRings(std::vector<double> ringTheta, std::vector<double> ringIntegrals) const;

  // The theta of the points, degrees, for a grid up to `top`.
  static std::vector<double> ThetaPoints(double top);

  double At(double thetaDeg, double cosPhi, double sinPhi) const;
  // The integral over phi (radians) of the ring at theta.
  double RingIntegral(double thetaDeg) const;
  // The spacing in phi, radians.
  static double AzimuthStep();
  double Top() const { return theta_.back(); }
  std::size_t Rings() const { return theta_.size(); }
  // The largest intensity of the grid.
  double Peak() const { return peak_; }

 private:
  // Negative values are taken as 0; the rings are integrated.
  void Settle(std::vector<double> values);
  std::vector<double> theta_;
  std::shared_ptr<const std::vector<double>> values_;  // [theta][phi]
  std::vector<double> ringTheta_;                      // where rings_ are given: theta_ unless finer
  std::vector<double> rings_;
  double peak_ = 0;
};

// Where a tabulated model's nodes get their intensities: one grid per node,
// by the node's incidence angles (degrees, first quadrant).
class TabulatedSource {
 public:
  virtual ~TabulatedSource() = default;
  virtual std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double azimuthDeg) const = 0;
};

}  // namespace tqln::tool
