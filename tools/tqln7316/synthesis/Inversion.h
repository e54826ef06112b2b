// Exact inversion of a scatter model's distribution: the cumulative integral
// of a density by Gauss-Legendre quadrature on fine segments, and quantiles
// found by bracketed Newton steps on it (its derivative is the density), to
// about 1e-12 of the angle. Quadrature, root finding and interpolation are
// Boost.Math's.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

using Density = std::function<double(double)>;

struct HermiteCdf;  // the interpolation of F, defined where it is built

// Integral of f over [a, b], 8-point Gauss-Legendre.
double GaussLegendre8(const Density& f, double a, double b);

// F(x) = integral of a non-negative density from lo to x, its inverse, and
// the mean and rms of x under the density.
// Throws std::overflow_error when the integrals are not finite numbers (a
// density so strong that its sums overflow, or one that gives NaN).
class CumulativeDistribution {
 public:
  CumulativeDistribution(Density density, double lo, double hi, int segments);
  // Segments between the given increasing boundaries.
  CumulativeDistribution(Density density, std::vector<double> boundaries);
  double Total() const { return cumulative_.back(); }
  double Lowest() const { return boundaries_.front(); }
  double Highest() const { return boundaries_.back(); }
  const std::vector<double>& Boundaries() const { return boundaries_; }
  // The integral up to x, by quadrature.
  double At(double x) const;
  // The integral of x^2 times the density up to x, the same way.
  double SquareAt(double x) const;
  // F(x) / Total() from the cubic Hermite interpolation of F between the
  // boundaries (F and its derivative, the density, are exact there): for
  // many evaluations, to about 1e-12 for densities smooth on a segment.
  double Cdf(double x) const;
  // Its slope: the density over Total(), per unit of x, from the same
  // interpolation (0 outside the boundaries).
  double Pdf(double x) const;
  // The smallest x with F(x) = fraction * Total(), fraction in [0, 1].
  double Quantile(double fraction) const;
  // The same from the interpolation of F, for many evaluations.
  double InterpolatedQuantile(double fraction) const;
  // Mean and root mean square of x under the density.
  double Mean() const;
  double Rms() const;
  // Where the density's mass begins and ends: below SupportStart() and above
  // SupportEnd() it is 0.
  double SupportStart() const;
  double SupportEnd() const;
  // The same distribution cut off at `top`, which must be a boundary.
  CumulativeDistribution Below(double top) const;
  // The distribution of another density on the same boundaries, one that is
  // this one's up to `from`: the sums up to the last boundary at or before
  // it are kept, the same to the bit as integrated anew.
  CumulativeDistribution Reweighted(Density density, double from) const;

 private:
  CumulativeDistribution() = default;
  void Interpolate();
  // The sums and densities from boundary `first` on.
  void IntegrateFrom(std::size_t first);
  // The root of the interpolation of F in segment i (from boundary i - 1 to
  // i), which holds the fraction's share of the total.
  double SplineRoot(std::size_t i, double fraction) const;

  Density density_;
  std::vector<double> boundaries_;
  std::vector<double> cumulative_;  // F at the segment boundaries
  std::vector<double> first_;       // integral of x f up to each boundary
  std::vector<double> second_;      // integral of x^2 f
  std::vector<double> densityAt_;   // f at the boundaries
  std::shared_ptr<const HermiteCdf> interpolation_;
};

// What make-tables promises of the model's distribution, in degrees: its
// inversion is good to this.
constexpr double kPromisedQuantileAccuracy = 1e-10;

// Segment boundaries on [0, top]: even steps of `step`, with the first step
// split geometrically toward 0, where a peaked density (ABg with a small B)
// changes fastest.
std::vector<double> RefinedNearZero(double top, double step);

// Polar scatter-angle density of the node at theta (degrees), per radian of
// theta: sin(theta) times the intensity integrated over the azimuths of the
// ring that lie above the surface (radians).
double PolarDensity(const NodeModel& model, double thetaDeg);

// The scatter-angle distribution of the node over the whole half-space, up
// to 90 degrees plus the incidence angle, with --max-angle as a boundary.
// Its segments are fine up to where less than 1e-13 of its mass is left,
// a degree wide beyond.
// Its total in degrees times pi / 180 is the node's total integrated
// scatter.
CumulativeDistribution HemisphereScatterAngles(const NodeModel& model);

// The largest scatter angle of the source: --max-angle, or the edge of the
// half-space when that comes first.
double SourceTop(const NodeModel& model);

// The scatter-angle distribution that the tables of the node hold: the
// model's over the half-space, cut off at --max-angle.
CumulativeDistribution SourceScatterAngles(const NodeModel& model);

// The model at any incidence, its azimuth folded into the first quadrant as
// the plug-in folds it, in the frame of the tables it takes there.
NodeModel FoldedModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg);

// The same for any incidence of the model (the azimuth is folded into the
// first quadrant, as the plug-in folds it): what rays traced at that
// incidence should follow.
CumulativeDistribution SourceScatterAngleDistribution(const ModelParameters& parameters, double incidencePolarDeg,
                                                      double incidenceAzimuthDeg);

// Entries c = 0..360 of an azimuth row: exact quantiles c/360 for
// c = 1..359; columns 0 and 360 are 0 and 360 where the density reaches the
// ends of the turn, and otherwise placed as p[100] is, within the support.
std::array<double, kAzimuthColumnCount> AzimuthEntries(const CumulativeDistribution& azimuths);

// Entries spread evenly over the turn, for a row that receives no rays or
// holds an isotropic model's azimuths.
std::array<double, kAzimuthColumnCount> EvenAzimuthEntries();

// The azimuth distribution of the node's scatter with scatter angles in
// [lo, hi), above the surface, over [0, 360] degrees.
CumulativeDistribution AzimuthDistribution(const NodeModel& model, double lo, double hi);

// Row `row` of the azimuth grid: rows 0 to 49 hold the azimuth distribution
// of scatter angles in [row, row + 1) degrees, row 50 that of every angle of
// 50 degrees and more (the plug-in serves them all from it). A row that
// receives no rays, or any row of an isotropic model, is spread evenly.
std::array<double, kAzimuthColumnCount> AzimuthRowQuantiles(const NodeModel& model, int row);

}  // namespace tqln::tool
