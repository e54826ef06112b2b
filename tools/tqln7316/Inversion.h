// Exact inversion of a scatter model's distribution: the cumulative integral
// of a density by Gauss-Legendre quadrature on fine segments, and quantiles
// found by safeguarded Newton steps on it (its derivative is the density),
// to far better than 1e-6 degrees.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/ScatterModel.h"

namespace tqln::tool {

using Density = std::function<double(double)>;

// Integral of f over [a, b], 8-point Gauss-Legendre.
double GaussLegendre8(const Density& f, double a, double b);

// Integral of f over [0, reach] on segments that shrink geometrically toward
// 0, for integrands with a sharp peak or a kink at 0.
double IntegrateGeometric(const Density& f, double reach);

// F(x) = integral of a non-negative density from lo to x, and its inverse.
class CumulativeDistribution {
 public:
  CumulativeDistribution(Density density, double lo, double hi, int segments);
  // Segments between the given increasing boundaries.
  CumulativeDistribution(Density density, std::vector<double> boundaries);
  double Total() const { return cumulative_.back(); }
  double At(double x) const;
  // The smallest x with F(x) = fraction * Total(), fraction in [0, 1].
  double Quantile(double fraction) const;

 private:
  Density density_;
  std::vector<double> boundaries_;
  std::vector<double> cumulative_;  // F at the segment boundaries
};

// Root finding stops when the bracket or the Newton step is below this, in
// the unit of x (degrees here).
constexpr double kQuantileTolerance = 1e-10;

// What make-tables promises of every quantile it writes, in degrees: the
// quadrature and the root finding together stay within this of the model.
constexpr double kPromisedQuantileAccuracy = 1e-6;

// Segment boundaries on [0, top]: even steps of `step`, with the first step
// split geometrically toward 0, where a peaked density (ABg with a small B)
// changes fastest.
std::vector<double> RefinedNearZero(double top, double step);

// Polar scatter-angle density of the node at theta: sin(theta) times the
// intensity summed over the azimuth.
double PolarDensity(const NodeModel& model, double thetaDeg);

// Entries k = 0..100: the scatter angle below which k/100 of the rays lie.
std::array<double, kPolarQuantileCount> PolarQuantiles(const NodeModel& model);

// Row `row` of the azimuth grid: column c is the azimuth below which c/360
// of the rays with scatter angles in [row, row + 1) degrees lie. A row that
// receives no rays is spread evenly.
std::array<double, kAzimuthColumnCount> AzimuthRowQuantiles(const NodeModel& model, int row);

}  // namespace tqln::tool
