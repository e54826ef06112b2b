#include "tools/tqln7316/synthesis/Inversion.h"

#include <algorithm>
#include <boost/math/interpolators/cubic_hermite.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

// Points of the Gauss-Legendre rule on each segment: exact for polynomials
// of degree 15, far finer than the segments need for smooth densities.
constexpr unsigned kGaussPoints = 8;
using SegmentRule = boost::math::quadrature::gauss<double, kGaussPoints>;
// An arc of a ring cut by the surface holds a lobe that may be narrow: the
// adaptive Gauss-Kronrod rule refines where it is.
using ArcRule = boost::math::quadrature::gauss_kronrod<double, 31>;
constexpr unsigned kArcDepth = 10;
constexpr double kArcTolerance = 1e-11;
// Newton steps stop once a step changes x by less than 2^-40 of it, about
// 1e-12: 1e-10 degrees for the widest angles.
constexpr int kQuantileBits = std::numeric_limits<double>::digits - 12;
constexpr std::uintmax_t kMaxNewtonSteps = 200;
// The ends of the support are found to this many bits.
constexpr int kSupportBits = 40;

// Polar segments are this wide (degrees) up to the largest angle the tables
// hold; beyond it, where only the total integrated scatter needs them, one
// degree.
constexpr double kPolarSegment = 0.05;
constexpr double kBeyondSegment = 1.0;
// Beyond the angle where this share of the mass is left, polar segments are
// a degree wide.
constexpr double kNegligibleTail = 1e-13;
// Azimuth segments are one degree, halved down to an eighth of a degree
// where a lobe spans fewer than kSegmentsPerFeature of them.
constexpr int kAzimuthSegments = 360;
constexpr int kMostAzimuthSegments = 8 * 360;
constexpr double kSegmentsPerFeature = 4;
// The theta band of an azimuth row is split into panels of at most this
// many degrees.
constexpr double kBandPanel = 1.0;
// The periodic trapezoid rule over a whole ring converges geometrically for
// smooth periodic integrands once it resolves them: the points are doubled
// from kFirstTurnPoints until two sums agree to kTurnTolerance, up to
// kTurnPoints. A lobe narrower than the start's spacing starts finer.
constexpr int kTurnPoints = 4096;
constexpr int kFirstTurnPoints = 64;
constexpr double kTurnTolerance = 1e-10;
constexpr double kPointsPerFeature = 4;
constexpr double kFullTurn = 360.0;
constexpr double kTwoPi = 2 * kPi;

// Mass, first and second moment of a density over one segment, integrated
// together so that the density is evaluated once per point. The operators
// are those Boost's rule needs of its result type.
struct Moments {
  double mass = 0, first = 0, second = 0;
  Moments() = default;
  Moments(double v) : mass(v), first(v), second(v) {}  // the rule starts from Moments(0)
  Moments(double m, double f, double s) : mass(m), first(f), second(s) {}
  Moments& operator+=(const Moments& o) {
    mass += o.mass;
    first += o.first;
    second += o.second;
    return *this;
  }
};
Moments operator+(Moments a, const Moments& b) { return a += b; }
Moments operator*(const Moments& a, double w) { return {a.mass * w, a.first * w, a.second * w}; }
Moments operator*(double w, const Moments& a) { return a * w; }
Moments operator-(const Moments& a) { return a * -1.0; }
double abs(const Moments& a) { return std::fabs(a.mass); }

std::vector<double> EvenBoundaries(double lo, double hi, int segments) {
  std::vector<double> b(static_cast<std::size_t>(segments) + 1);
  for (int i = 0; i <= segments; ++i) b[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / segments;
  b.back() = hi;
  return b;
}

// Cosines and sines of the trapezoid points over a turn.
struct TurnPoints {
  double cosine[kTurnPoints], sine[kTurnPoints];
  TurnPoints() {
    for (int i = 0; i < kTurnPoints; ++i) {
      const double f = kTwoPi * i / kTurnPoints;
      cosine[i] = std::cos(f);
      sine[i] = std::sin(f);
    }
  }
};
const TurnPoints& Turn() {
  static const TurnPoints points;
  return points;
}

// The root of miss(x) = (value, slope) in [a, b], where the value is below 0
// at a and not below at b: Newton steps from the guess, kept within the
// bracket. A value that is not monotone within it (quadrature of a density
// that changes by orders of magnitude within a segment) stops Boost's
// Newton iteration; bisection of the value then finds a root all the same.
template <class Miss>
double SolveInSegment(const Miss& miss, double guess, double a, double b) {
  try {
    std::uintmax_t steps = kMaxNewtonSteps;
    return boost::math::tools::newton_raphson_iterate(miss, guess, a, b, kQuantileBits, steps);
  } catch (const boost::math::evaluation_error&) {
    auto value = [&](double x) { return miss(x).first; };
    const auto bracket =
        boost::math::tools::bisect(value, a, b, boost::math::tools::eps_tolerance<double>(kQuantileBits));
    return 0.5 * (bracket.first + bracket.second);
  }
}

}  // namespace

struct HermiteCdf {
  boost::math::interpolators::cubic_hermite<std::vector<double>> spline;
};

double GaussLegendre8(const Density& f, double a, double b) { return SegmentRule::integrate(f, a, b); }

CumulativeDistribution::CumulativeDistribution(Density density, double lo, double hi, int segments)
    : CumulativeDistribution(std::move(density), EvenBoundaries(lo, hi, segments)) {}

CumulativeDistribution::CumulativeDistribution(Density density, std::vector<double> boundaries)
    : density_(std::move(density)), boundaries_(std::move(boundaries)) {
  const std::size_t n = boundaries_.size();
  cumulative_.assign(n, 0.0);
  first_.assign(n, 0.0);
  second_.assign(n, 0.0);
  densityAt_.resize(n);
  IntegrateFrom(0);
}

CumulativeDistribution CumulativeDistribution::Reweighted(Density density, double from) const {
  CumulativeDistribution d = *this;
  d.density_ = std::move(density);
  // The segments that end at or before `from` keep their sums, and the
  // boundaries up to it their densities.
  const auto kept = static_cast<std::size_t>(std::upper_bound(boundaries_.begin(), boundaries_.end(), from) -
                                             boundaries_.begin());
  d.IntegrateFrom(kept == 0 ? 0 : kept - 1);
  return d;
}

void CumulativeDistribution::IntegrateFrom(std::size_t first) {
  const std::size_t n = boundaries_.size();
  auto weighted = [&](double x) {
    const double f = density_(x);
    return Moments(f, x * f, x * x * f);
  };
  for (std::size_t i = first; i + 1 < n; ++i) {
    const Moments segment = SegmentRule::integrate(weighted, boundaries_[i], boundaries_[i + 1]);
    cumulative_[i + 1] = cumulative_[i] + segment.mass;
    first_[i + 1] = first_[i] + segment.first;
    second_[i + 1] = second_[i] + segment.second;
  }
  for (std::size_t i = first; i < n; ++i) densityAt_[i] = density_(boundaries_[i]);
  // Sums that overflowed (or a density that is not a number) leave nothing
  // to invert: the interpolation's nodes would be infinite or NaN, and its
  // lookups and the roots found on it would fall outside the segments.
  // Refused here, before any interpolation is made of them.
  const auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  if (!finite(cumulative_) || !finite(first_) || !finite(second_) || !finite(densityAt_)) {
    throw std::overflow_error("the integrals of the scatter density are not finite numbers");
  }
  Interpolate();
}

void CumulativeDistribution::Interpolate() {
  if (boundaries_.size() < 2 || !(Total() > 0)) {
    interpolation_.reset();
    return;
  }
  auto x = boundaries_, y = cumulative_, slope = densityAt_;
  const double total = Total();
  for (double& v : y) v /= total;
  for (double& v : slope) v /= total;
  interpolation_ = std::make_shared<const HermiteCdf>(HermiteCdf{{std::move(x), std::move(y), std::move(slope)}});
}

double CumulativeDistribution::At(double x) const {
  if (x <= boundaries_.front()) return 0;
  if (x >= boundaries_.back()) return Total();
  // The segment [b[i], b[i + 1]) that holds x.
  const auto i =
      static_cast<std::size_t>(std::upper_bound(boundaries_.begin(), boundaries_.end(), x) - boundaries_.begin()) - 1;
  return cumulative_[i] + GaussLegendre8(density_, boundaries_[i], x);
}

double CumulativeDistribution::SquareAt(double x) const {
  if (x <= boundaries_.front()) return 0;
  if (x >= boundaries_.back()) return second_.back();
  const auto i =
      static_cast<std::size_t>(std::upper_bound(boundaries_.begin(), boundaries_.end(), x) - boundaries_.begin()) - 1;
  return second_[i] + GaussLegendre8([&](double t) { return t * t * density_(t); }, boundaries_[i], x);
}

double CumulativeDistribution::Cdf(double x) const {
  if (!interpolation_) return 0;
  if (!(x > boundaries_.front())) return 0;
  if (x >= boundaries_.back()) return 1;
  // The cubic may overshoot a hair where the density changes within a
  // segment; a CDF stays within [0, 1].
  return std::clamp(interpolation_->spline(x), 0.0, 1.0);
}

double CumulativeDistribution::Pdf(double x) const {
  if (!interpolation_ || !(x > boundaries_.front()) || !(x < boundaries_.back())) return 0;
  // The slope of the cubic where its value is clamped is that of a CDF
  // that neither falls nor rises.
  return std::max(0.0, interpolation_->spline.prime(x));
}

double CumulativeDistribution::InterpolatedQuantile(double fraction) const {
  if (!interpolation_ || !(fraction > 0)) return boundaries_.front();
  const double target = fraction * Total();
  const auto upper = std::lower_bound(cumulative_.begin(), cumulative_.end(), target);
  if (upper == cumulative_.end()) return boundaries_.back();
  const auto i = static_cast<std::size_t>(upper - cumulative_.begin());
  if (i == 0) return boundaries_.front();
  if (cumulative_[i] == cumulative_[i - 1]) return boundaries_[i - 1];
  return SplineRoot(i, fraction);
}

double CumulativeDistribution::SplineRoot(std::size_t i, double fraction) const {
  const double a = boundaries_[i - 1], b = boundaries_[i];
  const double fa = cumulative_[i - 1], fb = cumulative_[i];
  const double target = fraction * Total();
  const auto& spline = interpolation_->spline;
  auto miss = [&](double x) { return std::make_pair(spline(x) - fraction, spline.prime(x)); };
  return SolveInSegment(miss, a + (b - a) * (target - fa) / (fb - fa), a, b);
}

double CumulativeDistribution::Quantile(double fraction) const {
  const double target = fraction * Total();
  if (target <= 0) return boundaries_.front();
  // The first boundary at or above the target closes the segment it lies in.
  const auto upper = std::lower_bound(cumulative_.begin(), cumulative_.end(), target);
  if (upper == cumulative_.end()) return boundaries_.back();
  const auto i = static_cast<std::size_t>(upper - cumulative_.begin());
  if (i == 0) return boundaries_.front();
  const double start = boundaries_[i - 1];
  const double a = start, b = boundaries_[i];
  const double fa = cumulative_[i - 1], fb = cumulative_[i];
  if (fb == fa) return a;
  // Newton steps from the interpolation's root, kept within the segment: a
  // step that would leave it, or a density of 0, bisects instead. The cubic
  // starts within about 1e-9 of the root, where the linear guess would start
  // 1e-3 off and take two more steps of eight evaluations each.
  const double guess = interpolation_ ? SplineRoot(i, fraction) : a + (b - a) * (target - fa) / (fb - fa);
  auto miss = [&](double x) { return std::make_pair(fa + GaussLegendre8(density_, start, x) - target, density_(x)); };
  return SolveInSegment(miss, guess, a, b);
}

double CumulativeDistribution::Mean() const { return Total() > 0 ? first_.back() / Total() : 0; }
double CumulativeDistribution::Rms() const { return Total() > 0 ? std::sqrt(second_.back() / Total()) : 0; }

double CumulativeDistribution::SupportStart() const {
  for (std::size_t i = 0; i + 1 < boundaries_.size(); ++i) {
    if (!(cumulative_[i + 1] > cumulative_[i])) continue;
    // Within the first segment that holds mass, where its partial integral
    // turns positive.
    const double start = boundaries_[i];
    if (densityAt_[i] > 0) return start;
    auto held = [&](double x) { return GaussLegendre8(density_, start, x) > 0 ? 1.0 : -1.0; };
    return boost::math::tools::bisect(held, start, boundaries_[i + 1],
                                      boost::math::tools::eps_tolerance<double>(kSupportBits))
        .first;
  }
  return boundaries_.back();
}

double CumulativeDistribution::SupportEnd() const {
  for (std::size_t i = boundaries_.size() - 1; i > 0; --i) {
    if (!(cumulative_[i] > cumulative_[i - 1])) continue;
    const double end = boundaries_[i];
    if (densityAt_[i] > 0) return end;
    auto held = [&](double x) { return GaussLegendre8(density_, x, end) > 0 ? -1.0 : 1.0; };
    return boost::math::tools::bisect(held, boundaries_[i - 1], end,
                                      boost::math::tools::eps_tolerance<double>(kSupportBits))
        .second;
  }
  return boundaries_.front();
}

CumulativeDistribution CumulativeDistribution::Below(double top) const {
  const auto it = std::find(boundaries_.begin(), boundaries_.end(), top);
  const std::size_t n =
      it == boundaries_.end() ? boundaries_.size() : static_cast<std::size_t>(it - boundaries_.begin()) + 1;
  CumulativeDistribution cut;
  cut.density_ = density_;
  cut.boundaries_.assign(boundaries_.begin(), boundaries_.begin() + static_cast<std::ptrdiff_t>(n));
  cut.cumulative_.assign(cumulative_.begin(), cumulative_.begin() + static_cast<std::ptrdiff_t>(n));
  cut.first_.assign(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(n));
  cut.second_.assign(second_.begin(), second_.begin() + static_cast<std::ptrdiff_t>(n));
  cut.densityAt_.assign(densityAt_.begin(), densityAt_.begin() + static_cast<std::ptrdiff_t>(n));
  cut.Interpolate();
  return cut;
}

std::vector<double> RefinedNearZero(double top, double step) {
  constexpr int kHalvings = 24;  // down to step / 2^24
  std::vector<double> b{0.0};
  for (int i = kHalvings; i >= 1; --i) b.push_back(std::min(top, std::ldexp(step, -i)));
  for (double x = step; x < top; x += step) b.push_back(x);
  b.push_back(top);
  // Drop repeats where the top cuts the steps short.
  b.erase(std::unique(b.begin(), b.end(), [](double u, double v) { return !(v > u); }), b.end());
  return b;
}

namespace {

// sin(theta) times the integral over the ring's azimuths above the surface
// (radians) of intensity(cos(phi), sin(phi)).
template <class Intensity>
double RingDensity(const NodeModel& model, double sinT, const RingArc& arc, const Intensity& intensity) {
  if (arc.full) {
    const TurnPoints& turn = Turn();
    int points = kFirstTurnPoints;
    const double feature = model.NarrowestAzimuthFeature(sinT);
    while (points < kTurnPoints && kTwoPi / points > feature / kPointsPerFeature) points *= 2;
    // Every (kTurnPoints / points)-th point of the table.
    auto sumOver = [&](int first, int stride) {
      double sum = 0;
      for (int i = first; i < kTurnPoints; i += stride) sum += intensity(turn.cosine[i], turn.sine[i]);
      return sum;
    };
    double sum = sumOver(0, kTurnPoints / points);
    double integral = sum * (kTwoPi / points);
    while (points < kTurnPoints) {
      const int stride = kTurnPoints / points;
      sum += sumOver(stride / 2, stride);  // the midpoints
      points *= 2;
      const double finer = sum * (kTwoPi / points);
      const bool agree = std::fabs(finer - integral) <= kTurnTolerance * std::fabs(finer);
      integral = finer;
      if (agree) break;
    }
    return sinT * integral;
  }
  auto along = [&](double phiDeg) {
    const double f = phiDeg * kRadiansPerDegree;
    return intensity(std::cos(f), std::sin(f));
  };
  const double integral =
      ArcRule::integrate(along, arc.centre - arc.halfWidth, arc.centre + arc.halfWidth, kArcDepth, kArcTolerance);
  return sinT * integral * kRadiansPerDegree;
}

}  // namespace

double PolarDensity(const NodeModel& model, double thetaDeg) {
  const double t = thetaDeg * kRadiansPerDegree;
  const double cosT = std::cos(t), sinT = std::sin(t);
  const RingArc arc = ArcAboveSurface(model, thetaDeg);
  if (arc.empty) return 0.0;
  // A tabulated ring's integral comes from its grid, exactly.
  if (model.table) return sinT * model.table->RingIntegral(thetaDeg);
  if (model.isotropic) {
    const double c = arc.centre * kRadiansPerDegree;
    const double span = arc.full ? kTwoPi : 2 * arc.halfWidth * kRadiansPerDegree;
    return sinT * span * model.Intensity(thetaDeg, cosT, sinT, std::cos(c), std::sin(c));
  }
  if (!model.parameters.particleScatter) {
    return RingDensity(model, sinT, arc, [&](double cosPhi, double sinPhi) {
      return model.Intensity(thetaDeg, cosT, sinT, cosPhi, sinPhi);
    });
  }
  // Particles: the surface's own scatter around the ring as for any model,
  // the particles' from their ring integral, which follows the pieces of
  // their interpolated scatter where the points above would have to resolve
  // them.
  double surface = 0;
  if (model.SurfaceScatters()) {
    surface = RingDensity(model, sinT, arc, [&](double cosPhi, double sinPhi) {
      return model.SurfaceIntensity(thetaDeg, cosT, sinT, cosPhi, sinPhi);
    });
  }
  const double halfWidth = arc.full ? kPi : arc.halfWidth * kRadiansPerDegree;
  return surface + sinT * model.ParticleRingIntegral(model.PointOfRing(thetaDeg, cosT, sinT), halfWidth);
}

double SourceTop(const NodeModel& model) { return std::min(model.parameters.maxAngle, HemisphereEdge(model)); }

namespace {

// The scatter angle up to which a distribution needs fine segments: beyond
// it lies less than kNegligibleTail of its mass, which only the total
// integrated scatter needs. A first pass of one-degree segments up to `top`
// finds it, a degree's margin added. A narrow lobe's far wing is as costly
// to integrate as its core and holds nothing a table can show.
double FineReach(const Density& density, double top) {
  const CumulativeDistribution coarse(density, 0, top, static_cast<int>(std::ceil(top / kBeyondSegment)));
  if (!(coarse.Total() > 0)) return top;
  // The interpolation of F is exact at the boundaries.
  for (const double b : coarse.Boundaries()) {
    if (1 - coarse.Cdf(b) <= kNegligibleTail) return std::min(top, b + kBeyondSegment);
  }
  return top;
}

}  // namespace

CumulativeDistribution HemisphereScatterAngles(const NodeModel& model) {
  const double top = SourceTop(model), edge = HemisphereEdge(model);
  const Density density = [model](double t) { return PolarDensity(model, t); };
  const double fine = FineReach(density, top);
  std::vector<double> boundaries = RefinedNearZero(fine, kPolarSegment);
  for (double x = fine + kBeyondSegment; x < top; x += kBeyondSegment) boundaries.push_back(x);
  if (top > fine) boundaries.push_back(top);
  for (double x = top + kBeyondSegment; x < edge; x += kBeyondSegment) boundaries.push_back(x);
  if (edge > top) boundaries.push_back(edge);
  return CumulativeDistribution(density, std::move(boundaries));
}

CumulativeDistribution SourceScatterAngles(const NodeModel& model) {
  return HemisphereScatterAngles(model).Below(SourceTop(model));
}

NodeModel FoldedModelAt(const ModelParameters& parameters, double incidencePolarDeg, double incidenceAzimuthDeg) {
  // Fold the azimuth into [0, 90] as the plug-in's classification does.
  const double a = incidenceAzimuthDeg * kRadiansPerDegree;
  const double folded = std::atan2(std::fabs(std::sin(a)), std::fabs(std::cos(a))) * kDegreesPerRadian;
  return ModelAt(parameters, incidencePolarDeg, folded);
}

CumulativeDistribution SourceScatterAngleDistribution(const ModelParameters& parameters, double incidencePolarDeg,
                                                      double incidenceAzimuthDeg) {
  return SourceScatterAngles(FoldedModelAt(parameters, incidencePolarDeg, incidenceAzimuthDeg));
}

std::array<double, kAzimuthColumnCount> EvenAzimuthEntries() {
  std::array<double, kAzimuthColumnCount> q{};
  for (int c = 0; c < kAzimuthColumnCount; ++c) q[c] = c;
  return q;
}

std::array<double, kAzimuthColumnCount> AzimuthEntries(const CumulativeDistribution& azimuths) {
  constexpr int kLast = kAzimuthColumnCount - 1;
  constexpr double kColumn = 1.0 / kLast;
  constexpr double kTailShare = 0.1;  // as for the polar row's last entry
  std::array<double, kAzimuthColumnCount> q{};
  for (int c = 1; c < kLast; ++c) q[c] = azimuths.Quantile(c * kColumn);
  // Where the density reaches the ends of the turn the ends are exact. Where
  // it stops short, the first and the last column's share, spread evenly as
  // the plug-in spreads it, would reach into azimuths that get no rays.
  const double start = azimuths.SupportStart(), end = azimuths.SupportEnd();
  q[0] = azimuths.Lowest();
  if (start > azimuths.Lowest()) {
    const double low = azimuths.Quantile(kTailShare * kColumn);
    q[0] = std::clamp((low - kTailShare * q[1]) / (1 - kTailShare), start, q[1]);
  }
  q[kLast] = azimuths.Highest();
  if (end < azimuths.Highest()) {
    const double high = azimuths.Quantile(1 - kTailShare * kColumn);
    q[kLast] = std::clamp((high - kTailShare * q[kLast - 1]) / (1 - kTailShare), q[kLast - 1], end);
  }
  return q;
}

CumulativeDistribution AzimuthDistribution(const NodeModel& model, double lo, double hi) {
  // Panels of the band in theta. A band from 0 holds the peak at theta = 0,
  // where the density may change far faster than over a degree: it is split
  // geometrically toward 0.
  std::vector<double> band;
  if (lo == 0) {
    band = RefinedNearZero(hi, std::min(hi, kBandPanel));
  } else {
    const int panels = std::max(1, static_cast<int>(std::ceil((hi - lo) / kBandPanel - 1e-9)));
    band = EvenBoundaries(lo, hi, panels);
  }
  // Whether any ring of the band dips below the surface; the lowest ring
  // point sinks as theta grows.
  const bool cut = !ArcAboveSurface(model, hi).full;
  // The Gauss points of every panel with what their rings share, the same
  // for every azimuth.
  struct ThetaNode {
    RingPoint ring;
    double weight;  // includes sin(theta)
  };
  std::vector<std::vector<ThetaNode>> panels;
  const auto& x = SegmentRule::abscissa();
  const auto& w = SegmentRule::weights();
  for (std::size_t i = 0; i + 1 < band.size(); ++i) {
    const double mid = 0.5 * (band[i] + band[i + 1]), half = 0.5 * (band[i + 1] - band[i]);
    std::vector<ThetaNode> nodes;
    for (std::size_t j = 0; j < x.size(); ++j) {
      for (const double t : {mid - half * x[j], mid + half * x[j]}) {
        const double r = t * kRadiansPerDegree;
        nodes.push_back({model.PointOfRing(t, std::cos(r), std::sin(r)), half * w[j] * std::sin(r)});
      }
    }
    panels.push_back(std::move(nodes));
  }
  auto bandDensity = [model, band, panels, cut](double phi) {
    const double f = phi * kRadiansPerDegree;
    const double cosF = std::cos(f), sinF = std::sin(f);
    // Up to where the half-ray at this azimuth meets the surface: beyond it
    // the density is 0, and the rule would straddle the step.
    const double limit = cut ? HorizonAngle(model, phi) : band.back();
    double sum = 0;
    for (std::size_t i = 0; i + 1 < band.size() && band[i] < limit; ++i) {
      if (band[i + 1] <= limit) {
        for (const ThetaNode& n : panels[i]) sum += n.weight * model.Intensity(n.ring, cosF, sinF);
        continue;
      }
      const Density alongTheta = [&](double t) {
        const double r = t * kRadiansPerDegree;
        const double sinT = std::sin(r);
        return model.Intensity(model.PointOfRing(t, std::cos(r), sinT), cosF, sinF) * sinT;
      };
      sum += GaussLegendre8(alongTheta, band[i], limit);
    }
    return sum;
  };
  // The ring with the largest sin(theta) in the band holds the narrowest lobe.
  const double widest =
      lo <= 90 && hi >= 90 ? 1.0 : std::max(std::sin(lo * kRadiansPerDegree), std::sin(hi * kRadiansPerDegree));
  const double feature = model.NarrowestAzimuthFeature(widest) * kDegreesPerRadian;
  int segments = kAzimuthSegments;
  while (segments < kMostAzimuthSegments && kFullTurn / segments > feature / kSegmentsPerFeature) segments *= 2;
  return CumulativeDistribution(bandDensity, 0, kFullTurn, segments);
}

std::array<double, kAzimuthColumnCount> AzimuthRowQuantiles(const NodeModel& model, int row) {
  const double top = SourceTop(model);
  const double lo = row;
  const double hi = row == kLastAzimuthRow ? top : std::min<double>(row + 1, top);
  // A row beyond the cut-off gets no rays, and an isotropic model spreads
  // every row evenly while its rings lie whole above the surface.
  if (hi <= lo || (model.isotropic && ArcAboveSurface(model, hi).full)) return EvenAzimuthEntries();
  const CumulativeDistribution azimuths = AzimuthDistribution(model, lo, hi);
  if (!(azimuths.Total() > 0)) return EvenAzimuthEntries();  // the density underflows this far out
  return AzimuthEntries(azimuths);
}

}  // namespace tqln::tool
