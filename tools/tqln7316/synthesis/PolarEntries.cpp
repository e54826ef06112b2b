#include "tools/tqln7316/synthesis/PolarEntries.h"

#include <Eigen/Sparse>
#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <vector>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"

namespace tqln::tool {
namespace {

using Entries = std::array<double, kPolarQuantileCount>;
using SegmentRule = boost::math::quadrature::gauss<double, 8>;
using Solver = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::NaturalOrdering<int>>;

constexpr double kPercent = 0.01;
constexpr int kLastEntry = kPolarQuantileCount - 1;
constexpr int kPercents = kLastEntry;
// The unknowns are p[1] to p[99]; p[100] follows from p[99].
constexpr int kUnknowns = kLastEntry - 1;
// The plug-in spreads the last percent evenly over [p[99], p[100]]; with
// p[100] = (t - 0.1 p[99]) / 0.9 a tenth of it lies above t, the
// distribution's 99.9 % angle, as in the distribution. The entries that
// match the moments may put from half to twice that above t, 0.05 % to
// 0.2 % of the rays; they keep a step of the 32,767 draws (0.003 % of the
// rays) inside, since the draws count the share in such steps.
constexpr double kTailShare = kModelTailShare / kPercent;
constexpr double kDrawStep = 1.0 / kRandMax / kPercent;
constexpr double kLeastTailShare = 0.5 * kTailShare + kDrawStep, kMostTailShare = 2 * kTailShare - kDrawStep;
// The cone's shape on the first percent depends on p[1] nearly linearly: it
// is taken at the last p[1] and refined by repeating the fit.
constexpr int kRefinements = 3;

// The last percent: the fit's p[100] for a p[99], tied to the
// distribution's 99.9 % angle `tail`, never beyond its largest angle.
struct LastPercent {
  double tail = 0, largest = 0;
  bool Clipped(double p99) const { return (tail - kTailShare * p99) / (1 - kTailShare) > largest; }
  double Entry(double p99) const {
    return std::clamp((tail - kTailShare * p99) / (1 - kTailShare), p99, std::max(p99, largest));
  }
};

// The plug-in's draw from a row, as a function the fit can work with: the
// angle of a continuous draw (SampleRow, on the first percent SampleRowCone),
// the same as a linear function of the unknowns (SampleRowShape), and what
// the draws of a row give in all (RowMomentsUpTo).
//
// The plug-in's angle for E < 1 from p[1], degrees: the first percent spread
// evenly over solid angle within the cone of half-angle p[1].
double SampleRowCone(double e, double p1) {
  return 2 * std::asin(std::sqrt(e) * std::sin(p1 * kRadiansPerDegree * 0.5)) * kDegreesPerRadian;
}

// A Gauss point of u with its weight and the distribution's quantile there.
struct FitPoint {
  double u, weight, quantile;
};
using FitPoints = std::vector<std::vector<FitPoint>>;  // by percent

// Gauss points over percent k of u: even panels within, and panels shrinking
// geometrically toward u = 0 and u = 1, where the quantile function may have
// an infinite slope (a density that starts or ends at 0).
std::vector<double> PercentCuts(int k) {
  constexpr int kInnerPanels = 2;
  constexpr int kEndHalvings = 16;
  std::vector<double> cuts;
  if (k != 0 && k != kPercents - 1) {
    for (int i = 0; i <= kInnerPanels; ++i) cuts.push_back(static_cast<double>(i) / kInnerPanels);
    return cuts;
  }
  cuts.push_back(0);
  for (int i = kEndHalvings; i >= 1; --i) cuts.push_back(std::ldexp(1.0, -i));
  cuts.push_back(1);
  if (k != 0) {
    for (double& c : cuts) c = 1 - c;
    std::reverse(cuts.begin(), cuts.end());
  }
  return cuts;
}

FitPoints QuantilesAtFitPoints(const CumulativeDistribution& angles) {
  FitPoints points(kPercents);
  const auto& x = SegmentRule::abscissa();
  const auto& w = SegmentRule::weights();
  for (int k = 0; k < kPercents; ++k) {
    const std::vector<double> cuts = PercentCuts(k);
    const double lo = k * kPercent, hi = (k + 1) * kPercent;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double a = lo + (hi - lo) * cuts[i], b = lo + (hi - lo) * cuts[i + 1];
      const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
      for (std::size_t j = 0; j < x.size(); ++j) {
        for (const double u : {mid - half * x[j], mid + half * x[j]}) {
          points[static_cast<std::size_t>(k)].push_back({u, half * w[j], angles.InterpolatedQuantile(u)});
        }
      }
    }
  }
  return points;
}

// The plug-in's angle at a point u of percent k as a function of the
// unknowns: sum of c[i] p[index[i] + 1] + rest. The hat functions between
// whole E; on the first percent the cone's shape at the present p[1]; on the
// last, p[99] with the tail condition's p[100] folded in.
struct AngleShape {
  int index[2] = {-1, -1};
  double c[2] = {0, 0};
  double rest = 0;
};

AngleShape SampleRowShape(int k, double u, const Entries& p, const LastPercent& last, bool clipped) {
  AngleShape shape;
  const double s = u / kPercent - k;  // position within the percent
  if (k == 0) {
    shape.index[0] = 0;
    shape.c[0] = p[1] > 0 ? SampleRowCone(u / kPercent, p[1]) / p[1] : std::sqrt(u / kPercent);
  } else if (k < kPercents - 1) {
    shape.index[0] = k - 1;
    shape.c[0] = 1 - s;
    shape.index[1] = k;
    shape.c[1] = s;
  } else if (clipped) {
    shape.index[0] = k - 1;
    shape.c[0] = 1 - s;
    shape.rest = s * last.largest;
  } else {
    shape.index[0] = k - 1;
    shape.c[0] = (1 - s) - s * kTailShare / (1 - kTailShare);
    shape.rest = s * last.tail / (1 - kTailShare);
  }
  return shape;
}

// The sums over the fit points that the plug-in's angle x(u) = c . p + rest
// gives: the normal matrix N = sum w c c^T (tridiagonal: a point involves at
// most two neighbouring unknowns), q = sum w c Q and g = sum w rest c. The
// mean square difference from Q is p N p + 2 (g - q) . p + const.
struct FitSums {
  Eigen::SparseMatrix<double> normal{kUnknowns, kUnknowns};
  Eigen::VectorXd quantile = Eigen::VectorXd::Zero(kUnknowns);
  Eigen::VectorXd rest = Eigen::VectorXd::Zero(kUnknowns);
};

FitSums SumOverPoints(const FitPoints& points, const Entries& p, const LastPercent& last) {
  FitSums sums;
  std::vector<Eigen::Triplet<double>> entries;
  const bool clipped = last.Clipped(p[kLastEntry - 1]);
  for (int k = 0; k < kPercents; ++k) {
    for (const FitPoint& point : points[static_cast<std::size_t>(k)]) {
      const AngleShape shape = SampleRowShape(k, point.u, p, last, clipped);
      const double w = point.weight;
      for (int a = 0; a < 2; ++a) {
        if (shape.index[a] < 0) continue;
        sums.quantile(shape.index[a]) += w * shape.c[a] * point.quantile;
        sums.rest(shape.index[a]) += w * shape.c[a] * shape.rest;
        for (int b = 0; b < 2; ++b) {
          if (shape.index[b] >= 0) entries.emplace_back(shape.index[a], shape.index[b], w * shape.c[a] * shape.c[b]);
        }
      }
    }
  }
  sums.normal.setFromTriplets(entries.begin(), entries.end());
  return sums;
}

// The row from the fit: the unknowns minimise the mean square difference,
// N p = q - g, refined for the cone's shape. False when a factorisation
// fails.
bool Fit(const FitPoints& points, const CumulativeDistribution& angles, const LastPercent& last, Entries& p) {
  // From the quantiles, whose p[1] and p[99] the shapes need.
  p.fill(0);
  for (int k = 1; k < kLastEntry; ++k) p[k] = angles.InterpolatedQuantile(k * kPercent);
  p[kLastEntry] = last.Entry(p[kLastEntry - 1]);
  for (int round = 0; round < kRefinements; ++round) {
    const FitSums sums = SumOverPoints(points, p, last);
    const Solver solver(sums.normal);
    if (solver.info() != Eigen::Success) return false;
    const Eigen::VectorXd solution = solver.solve(sums.quantile - sums.rest);
    for (int j = 0; j < kUnknowns; ++j) p[j + 1] = solution(j);
    p[kLastEntry] = last.Entry(p[kLastEntry - 1]);
  }
  return true;
}

// The plug-in's angle at a point u of percent k for a row: the cone's
// shape on the first percent, linear between whole E above.
double SampleRow(int k, double u, const Entries& p) {
  if (k == 0) return SampleRowCone(u / kPercent, p[1]);
  const double s = u / kPercent - k;
  return (1 - s) * p[static_cast<std::size_t>(k)] + s * p[static_cast<std::size_t>(k) + 1];
}

// The plug-in's mean and mean square angle over u, from the first percent
// (by its fit points) up to percent `end`: above it the mean of a percent
// from a to b is (a + b) / 2 and its mean square (a^2 + a b + b^2) / 3, each
// a hundredth of the whole.
struct Moments {
  double mean = 0, square = 0;
};
Moments RowMomentsUpTo(int end, const std::vector<FitPoint>& firstPercent, const Entries& p) {
  Moments m;
  for (const FitPoint& point : firstPercent) {
    const double x = SampleRow(0, point.u, p);
    m.mean += point.weight * x;
    m.square += point.weight * x * x;
  }
  for (int k = 1; k < end; ++k) {
    m.mean += kPercent * (p[k] + p[k + 1]) / 2;
    m.square += kPercent * (p[k] * p[k] + p[k] * p[k + 1] + p[k + 1] * p[k + 1]) / 3;
  }
  return m;
}

// Where p[99] and p[100] may lie: on the line p[100] = intercept + slope p[99].
struct Line {
  double intercept = 0, slope = 0;
};

// The point of the line at which the row's mean square is `square`, the
// share of the last two percents in hundredths:
// (p98^2 + p98 p99 + p99^2) / 3 + (p99^2 + p99 p100 + p100^2) / 3 = square,
// a quadratic in p99 (qa p99^2 + qb p99 + qc = 0). The root nearest `near`,
// or false.
bool OnLineWithSquare(double p98, double square, const Line& line, double near, double& p99, double& p100) {
  const double qa = 2 + line.slope + line.slope * line.slope, qb = p98 + line.intercept + 2 * line.intercept * line.slope;
  const double qc = p98 * p98 + line.intercept * line.intercept - 3 * square;
  const double discriminant = qb * qb - 4 * qa * qc;
  if (!(discriminant >= 0)) return false;
  const double root = std::sqrt(discriminant);
  const double low = (-qb - root) / (2 * qa), high = (-qb + root) / (2 * qa);
  // The root with p98 <= p99 <= p100, the nearer of two such.
  auto rises = [&](double x) { return x >= p98 && line.intercept + line.slope * x >= x; };
  if (rises(low) != rises(high)) {
    p99 = rises(low) ? low : high;
  } else {
    p99 = std::fabs(low - near) < std::fabs(high - near) ? low : high;
  }
  p100 = line.intercept + line.slope * p99;
  return true;
}

// What p[99] and p[100] are placed to meet, each a miss that is 0 when met:
// the kept rays' mean, their mean square, the share of the last percent
// they put above the target's tail angle, p[100] at the largest angle.
enum class Condition { kMean, kSquare, kShare, kLargest };

// The window of the share of the last percent above the target's tail
// angle, and whether a row's last two entries lie within their bounds.
// A share settled on the window's edge meets it to the rounding of its
// sums over the fit points, which kShareSlack allows for.
constexpr double kShareSlack = 1e-9;
bool WithinBounds(double p98, double p99, double p100, double share, double largest) {
  const bool rising = p99 >= p98 && p100 >= p99;
  const bool withinSupport = p100 <= largest;
  const bool withinWindow = share >= kLeastTailShare * (1 - kShareSlack) && share <= kMostTailShare * (1 + kShareSlack);
  return rising && withinSupport && withinWindow;
}

class LastTwo {
 public:
  LastTwo(const FitPoints& points, const PolarTarget& target, const LastPercent& last, const Entries& fitted)
      : points_(points), target_(target), last_(last), row_(fitted) {}

  double Miss(Condition condition, double p99, double p100, double share) const {
    PlaceLastTwo(p99, p100);
    switch (condition) {
      case Condition::kMean:
        return Sum([&](double x) { return x - target_.mean; }) / target_.mean;
      case Condition::kSquare:
        return Sum([&](double x) { return x * x - target_.square; }) / target_.square;
      case Condition::kShare:
        return KeptShareAbove() - share * Sum([](double) { return 1.0; });
      case Condition::kLargest:
        return (p100 - last_.largest) / last_.largest;
    }
    return 0;
  }
  // The share of the last percent that the kept rays put above the tail
  // angle, as a share of the kept rays (the candidates' share, spread evenly
  // over [p99, p100], weighted by the keep).
  double KeptShare(double p99, double p100) const {
    PlaceLastTwo(p99, p100);
    return KeptShareAbove() / Sum([](double) { return 1.0; });
  }

 private:
  void PlaceLastTwo(double p99, double p100) const {
    row_[kLastEntry - 1] = p99;
    row_[kLastEntry] = p100;
  }
  double Keep(double x) const { return target_.keep ? target_.keep(x) : 1.0; }
  // The sum of w keep(x) f(x) over the fit points: f's mean over the kept
  // rays times the share kept.
  template <class F>
  double Sum(const F& f) const {
    double sum = 0;
    for (int k = 0; k < kPercents; ++k) {
      for (const FitPoint& point : points_[static_cast<std::size_t>(k)]) {
        const double x = SampleRow(k, point.u, row_);
        sum += point.weight * Keep(x) * f(x);
      }
    }
    return sum;
  }
  double KeptShareAbove() const {
    const double p99 = row_[kLastEntry - 1], p100 = row_[kLastEntry], tail = target_.tail;
    if (!(p100 > p99) || !(tail < p100)) return 0;
    if (!target_.keep) return (p100 - std::max(p99, tail)) / (p100 - p99);
    const Density keep = [&](double x) { return Keep(x); };
    return GaussLegendre8(keep, std::max(p99, tail), p100) / (p100 - p99);
  }

  const FitPoints& points_;
  const PolarTarget& target_;
  const LastPercent& last_;
  mutable Entries row_;
};

// Damped Newton steps on (p99, p100) until both misses are 0, from the
// entries for the candidates' moments; the keep is a share of row 50's
// azimuth draws, smooth in theta but not a formula, so the slopes are taken
// by differences. A step that leaves p98 <= p99 <= p100 or does not shrink
// the misses is halved. False when the steps don't settle.
bool Settle(const LastTwo& row, Condition first, Condition second, double share, double p98, double& p99,
            double& p100) {
  constexpr int kSteps = 40, kHalvings = 40;
  constexpr double kRelativeStep = 1e-7, kSettled = 1e-12;
  auto miss = [&](double x, double y) {
    return std::array<double, 2>{row.Miss(first, x, y, share), row.Miss(second, x, y, share)};
  };
  auto size = [](const std::array<double, 2>& f) { return std::max(std::fabs(f[0]), std::fabs(f[1])); };
  std::array<double, 2> f = miss(p99, p100);
  for (int step = 0; step < kSteps; ++step) {
    // The Jacobian of the misses by differences, and the Newton step.
    const double h99 = kRelativeStep * (1 + std::fabs(p99)), h100 = kRelativeStep * (1 + std::fabs(p100));
    const std::array<double, 2> f99 = miss(p99 + h99, p100), f100 = miss(p99, p100 + h100);
    const double j00 = (f99[0] - f[0]) / h99, j01 = (f100[0] - f[0]) / h100;
    const double j10 = (f99[1] - f[1]) / h99, j11 = (f100[1] - f[1]) / h100;
    const double det = j00 * j11 - j01 * j10;
    double d99 = -(j11 * f[0] - j01 * f[1]) / det, d100 = -(-j10 * f[0] + j00 * f[1]) / det;
    if (!std::isfinite(d99) || !std::isfinite(d100)) return false;
    if (std::fabs(d99) <= kSettled * (1 + std::fabs(p99)) && std::fabs(d100) <= kSettled * (1 + std::fabs(p100))) {
      return true;
    }
    int halvings = 0;
    for (; halvings < kHalvings; ++halvings, d99 /= 2, d100 /= 2) {
      if (p99 + d99 < p98 || p100 + d100 < p99 + d99) continue;
      const std::array<double, 2> next = miss(p99 + d99, p100 + d100);
      if (size(next) < size(f)) {
        f = next;
        break;
      }
    }
    if (halvings == kHalvings) return size(f) <= kSettled;
    p99 += d99;
    p100 += d100;
  }
  return false;
}

// The fitted row with p[99] and p[100] placed so that the mean and mean
// square angle of the rays kept are the target's. For the candidates' own
// moments the mean puts them on the line p99 + p100 / 2 = meanOfLastTwo and
// the mean square picks the point; Newton steps then meet the kept rays'
// moments, which the side test's keep moves a little. Where that puts a
// share of the last percent above the target's tail angle outside the
// window, or p[100] beyond the largest angle, p[100] is held at that bound
// and the mean square alone is met. False when neither lies within bounds.
bool MatchMoments(const FitPoints& points, const LastPercent& last, const Moments& candidates,
                  const PolarTarget& target, Entries& p) {
  const double p98 = p[kLastEntry - 2];
  const Moments before = RowMomentsUpTo(kLastEntry - 2, points.front(), p);
  // What the last two percents must add to the mean, (p98 + p99) / 2 +
  // (p99 + p100) / 2 in hundredths, less p98 / 2; and to the mean square.
  const double meanOfLastTwo = (candidates.mean - before.mean) / kPercent - p98 / 2;
  const double square = (candidates.square - before.square) / kPercent;
  const LastTwo row(points, target, last, p);
  auto fits = [&](double p99, double p100) {
    return WithinBounds(p98, p99, p100, row.KeptShare(p99, p100), last.largest);
  };
  auto accept = [&](double p99, double p100) {
    p[kLastEntry - 1] = p99;
    p[kLastEntry] = p100;
    return true;
  };
  double p99 = 0, p100 = 0;
  if (!OnLineWithSquare(p98, square, Line{2 * meanOfLastTwo, -2}, p[kLastEntry - 1], p99, p100)) return false;
  const bool settled = Settle(row, Condition::kMean, Condition::kSquare, 0, p98, p99, p100);
  if (settled && fits(p99, p100)) return accept(p99, p100);
  // The bound crossed: the window's edge, where the candidates put the
  // share boundShare of the last percent above the tail angle t,
  // p100 = (t - boundShare p99) / (1 - boundShare); or p100 = largest.
  const bool pastLargest = p100 > last.largest;
  const double boundShare = row.KeptShare(p99, p100) < kLeastTailShare ? kLeastTailShare : kMostTailShare;
  const Line bound = pastLargest ? Line{last.largest, 0}
                                 : Line{target.tail / (1 - boundShare), -boundShare / (1 - boundShare)};
  if (!OnLineWithSquare(p98, square, bound, p[kLastEntry - 1], p99, p100)) return false;
  if (!Settle(row, Condition::kSquare, pastLargest ? Condition::kLargest : Condition::kShare, boundShare, p98, p99,
              p100)) {
    return false;
  }
  return fits(p99, p100) && accept(p99, p100);
}

bool Rising(const Entries& p, double lo, double hi) {
  if (!(p[1] >= lo)) return false;
  for (int k = 2; k <= kLastEntry; ++k) {
    if (!(p[k] >= p[k - 1])) return false;
  }
  return p[kLastEntry] <= hi;
}

// The exact quantiles k/100 for k = 1..99 and p[100] by the tail condition.
Entries QuantileEntries(const CumulativeDistribution& angles, const LastPercent& last) {
  Entries p{};
  for (int k = 1; k < kLastEntry; ++k) p[k] = angles.Quantile(k * kPercent);
  p[kLastEntry] = last.Entry(p[kLastEntry - 1]);
  return p;
}

}  // namespace

PolarTarget TargetOf(const CumulativeDistribution& angles) {
  return {angles.Mean(), angles.Rms() * angles.Rms(), angles.Quantile(1 - kModelTailShare), nullptr};
}

std::array<double, kPolarQuantileCount> PolarEntries(const CumulativeDistribution& angles,
                                                     const PolarTarget& target) {
  LastPercent last;
  last.tail = angles.Quantile(1 - kModelTailShare);
  last.largest = angles.SupportEnd();
  const double lowest = angles.SupportStart();
  const FitPoints points = QuantilesAtFitPoints(angles);
  Entries p{};
  if (!Fit(points, angles, last, p)) return QuantileEntries(angles, last);
  Entries matched = p;
  const Moments candidates{angles.Mean(), angles.Rms() * angles.Rms()};
  if (MatchMoments(points, last, candidates, target, matched) && Rising(matched, lowest, last.largest)) return matched;
  return Rising(p, lowest, last.largest) ? p : QuantileEntries(angles, last);
}

std::array<double, kPolarQuantileCount> PolarEntries(const CumulativeDistribution& angles) {
  return PolarEntries(angles, TargetOf(angles));
}

}  // namespace tqln::tool
