#include "tools/tqln7316/synthesis/PolarEntries.h"

#include <Eigen/LU>
#include <Eigen/Sparse>
#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <vector>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"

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


// ---- Rows placed anew where the fitted row misses the promise ----

// A row placed anew holds each entry's CDF within this of its percent,
// leaving the rest of the KS bound to the CDF's curve between entries.
constexpr double kEntryCdfCap = 0.004;
// Moving the share of the last percent above the tail angle to an end of
// its window costs as much as moving one entry's CDF by the cap.
constexpr double kShareCost = kEntryCdfCap / (kMostTailShare - kTailShare);

// The figures of the promise for a row against the distribution it is
// placed for: the KS distance over the plug-in's 32,767 polar draws, and the
// kept rays' mean and rms angle and share above the tail angle over the
// continuous draw, as the fit points sum them.
struct PercentSums {
  double mass = 0, first = 0, second = 0;
  PercentSums& operator+=(const PercentSums& o) {
    mass += o.mass;
    first += o.first;
    second += o.second;
    return *this;
  }
};

class RowMeasure {
 public:
  RowMeasure(const FitPoints& points, const PolarTarget& target, const CumulativeDistribution& angles)
      : points_(points), target_(target), angles_(angles) {}

  // The sums of keep(x) times 1, x and x^2 over the fit points of percent j.
  PercentSums Percent(int j, const Entries& p) const {
    PercentSums s;
    for (const FitPoint& point : points_[static_cast<std::size_t>(j)]) {
      const double x = SampleRow(j, point.u, p);
      const double w = point.weight * Keep(x);
      s.mass += w;
      s.first += w * x;
      s.second += w * x * x;
    }
    return s;
  }

  // The kept rays' misses of the target's mean and mean square, relative:
  // 0 when met.
  std::array<double, 2> Misses(const PercentSums& all) const {
    return {(all.first - target_.mean * all.mass) / target_.mean,
            (all.second - target_.square * all.mass) / target_.square};
  }

  PromisedFigures Figures(const Entries& p) const {
    PercentSums all;
    for (int j = 0; j < kPercents; ++j) all += Percent(j, p);
    PromisedFigures f;
    f.meanRatio = all.first / all.mass / target_.mean;
    f.rmsRatio = std::sqrt(all.second / all.mass / target_.square);
    f.tailShare = ShareAbove(p) / all.mass;
    f.ks = KsDistance(DrawnPolarAngles(p), [&](double x) { return angles_.Cdf(x); });
    return f;
  }

 private:
  double Keep(double x) const { return target_.keep ? target_.keep(x) : 1.0; }
  // The kept share of the draws above the tail angle: each percent spread
  // evenly between its entries.
  double ShareAbove(const Entries& p) const {
    double share = 0;
    for (int j = 1; j < kPercents; ++j) {
      const double a = p[static_cast<std::size_t>(j)], b = p[static_cast<std::size_t>(j) + 1];
      if (!(b > target_.tail) || !(b > a)) continue;
      const double from = std::max(a, target_.tail);
      const double kept = target_.keep ? GaussLegendre8(target_.keep, from, b) : b - from;
      share += kPercent * kept / (b - a);
    }
    return share;
  }

  const FitPoints& points_;
  const PolarTarget& target_;
  const CumulativeDistribution& angles_;
};

// The row whose CDF lies nearest the distribution's: Gauss-Newton steps on
// the miss of the distribution's CDF at the plug-in's angle x(u) from u over
// the fit points (its largest is the KS distance), each miss weighted by
// (|miss| / kMissScale)^kMissEmphasis so that the largest count most, with
// a little of the angle's own miss to hold entries where the density is 0.
// Unlike the fit of the quantile function, which lets an entry stray far in
// the CDF where the angle changes little (a narrow lobe over a floor puts
// entry 1 deep inside the 1 % quantile, and a percent across the gap
// between lobe and floor misses half of it), this holds each percent of the
// rays where the distribution has it.
constexpr int kCdfFitSteps = 12;
constexpr int kCdfFitHalvings = 8;
constexpr double kMissScale = 0.001, kMissEmphasis = 4;
// The angle's miss counts as a miss of the CDF of this share of the spread
// from the 1 % to the 99 % angle.
constexpr double kAngleMissWeight = 0.01;

double MissWeight(double miss) { return std::pow(std::fabs(miss) / kMissScale, kMissEmphasis); }

bool CdfFit(const FitPoints& points, const CumulativeDistribution& angles, const LastPercent& last, Entries& p) {
  const double spread = angles.InterpolatedQuantile(1 - kPercent) - angles.InterpolatedQuantile(kPercent);
  const double angleWeight = spread > 0 ? std::pow(kAngleMissWeight / spread, 2) : 0;
  auto objective = [&](const Entries& row) {
    double sum = 0;
    for (int k = 0; k < kPercents; ++k) {
      for (const FitPoint& point : points[static_cast<std::size_t>(k)]) {
        const double x = SampleRow(k, point.u, row);
        const double miss = angles.Cdf(x) - point.u, off = x - point.quantile;
        sum += point.weight * (miss * miss * MissWeight(miss) + angleWeight * off * off);
      }
    }
    return sum;
  };
  double now = objective(p);
  for (int step = 0; step < kCdfFitSteps; ++step) {
    // Linearised at the present row, F(x') - u ~ miss + f (x' - x): the
    // weighted least squares of that and of the angle's miss, over the
    // unknowns as SampleRowShape makes x' of them.
    const bool clipped = last.Clipped(p[kLastEntry - 1]);
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(kUnknowns);
    for (int k = 0; k < kPercents; ++k) {
      for (const FitPoint& point : points[static_cast<std::size_t>(k)]) {
        const AngleShape shape = SampleRowShape(k, point.u, p, last, clipped);
        const double x = SampleRow(k, point.u, p);
        const double miss = angles.Cdf(x) - point.u, emphasis = std::sqrt(MissWeight(miss));
        const double slope = angles.Pdf(x) * emphasis;
        const double weight = point.weight * (slope * slope + angleWeight);
        if (!(weight > 0)) continue;
        const double aim = (slope * (slope * x - miss * emphasis) + angleWeight * point.quantile) /
                           (slope * slope + angleWeight);
        for (int a = 0; a < 2; ++a) {
          if (shape.index[a] < 0) continue;
          rhs(shape.index[a]) += weight * shape.c[a] * (aim - shape.rest);
          for (int b = 0; b < 2; ++b) {
            if (shape.index[b] >= 0) {
              entries.emplace_back(shape.index[a], shape.index[b], weight * shape.c[a] * shape.c[b]);
            }
          }
        }
      }
    }
    Eigen::SparseMatrix<double> normal(kUnknowns, kUnknowns);
    normal.setFromTriplets(entries.begin(), entries.end());
    const Solver solver(normal);
    if (solver.info() != Eigen::Success) return false;
    const Eigen::VectorXd solution = solver.solve(rhs);
    // The step, halved until the objective falls; none that does ends the fit.
    Entries next = p;
    bool fell = false;
    for (int h = 0; h <= kCdfFitHalvings && !fell; ++h) {
      const double t = std::ldexp(1.0, -h);
      for (int j = 0; j < kUnknowns; ++j) next[j + 1] = p[j + 1] + t * (solution(j) - p[j + 1]);
      next[kLastEntry] = last.Entry(next[kLastEntry - 1]);
      const double value = objective(next);
      fell = value < now;
      if (fell) now = value;
    }
    if (!fell) break;
    p = next;
  }
  return true;
}

// The row moved as little as the CDF allows so that the kept rays' mean
// (and mean square) angle are the target's: each entry k = 1..99 shifted by
// y_k in the CDF (to base_k + Q(u_k + y_k) - Q(u_k), u_k = F(base_k)), and
// the share s of the last percent above the tail angle by y_100 /
// kShareCost, p[100] on the tail condition's line for s. Of the shifts that
// meet the conditions, the one of the smallest sum of squares: a correction
// that entry 99 would make alone, moving its percent's rays far, spread
// over the entries where it moves the angles most for the least change of
// the CDF, the far ones, where the density is small. Each entry's CDF stays
// within kEntryCdfCap of its percent, the share within its window.
class Deformation {
 public:
  static constexpr int kShare = kLastEntry;  // y[1..99]: entries; y[100]: the share
  using Shifts = std::array<double, kPolarQuantileCount>;

  Deformation(const RowMeasure& measure, const CumulativeDistribution& angles, const LastPercent& last,
              const PolarTarget& target, const Entries& base)
      : measure_(measure), angles_(angles), last_(last), tail_(target.tail), base_(base) {
    for (int k = 1; k < kLastEntry; ++k) {
      u_[k] = angles.Cdf(base[k]);
      q_[k] = angles.InterpolatedQuantile(u_[k]);
      // An entry already beyond the cap may move back toward its percent.
      const double off = u_[k] - k * kPercent;
      lo_[k] = std::max(std::min(0.0, -kEntryCdfCap - off), -u_[k]);
      hi_[k] = std::min(std::max(0.0, kEntryCdfCap - off), 1 - u_[k]);
    }
    lo_[kShare] = (kLeastTailShare - kTailShare) * kShareCost;
    hi_[kShare] = (kMostTailShare - kTailShare) * kShareCost;
  }

  Entries Row(const Shifts& y) const {
    Entries p = base_;
    for (int k = 1; k < kLastEntry; ++k) Shift(k, y[k], p);
    Last(y[kShare], p);
    return p;
  }

  // Meets the first `conditions` misses (the mean; the mean and mean square)
  // within the bounds, from y = 0: Newton steps on the least-norm point of
  // the linearised conditions, a variable that would pass a bound held
  // there. True when met; with one condition that can't be met, y is left
  // as near as the bounds allow.
  bool Solve(int conditions, Shifts& y) const {
    constexpr int kSteps = 40, kHalvings = 30;
    constexpr double kMet = 1e-11;
    y.fill(0);
    Entries p = Row(y);
    std::array<double, 2> g = Misses(p);
    auto size = [&](const std::array<double, 2>& m) {
      double s = 0;
      for (int i = 0; i < conditions; ++i) s = std::max(s, std::fabs(m[static_cast<std::size_t>(i)]));
      return s;
    };
    for (int step = 0; step < kSteps && size(g) > kMet; ++step) {
      const std::vector<std::array<double, 2>> slope = Slopes(y, p);
      Shifts next = y;
      if (!LeastNorm(conditions, g, slope, y, next)) return false;
      // Damped: halve the step until the misses shrink.
      bool shrunk = false;
      for (int h = 0; h < kHalvings && !shrunk; ++h) {
        const double t = std::ldexp(1.0, -h);
        Shifts trial = y;
        for (int v = 1; v <= kShare; ++v) trial[v] = y[v] + t * (next[v] - y[v]);
        const Entries row = Row(trial);
        const std::array<double, 2> m = Misses(row);
        if (size(m) < size(g)) {
          y = trial;
          p = row;
          g = m;
          shrunk = true;
        }
      }
      if (!shrunk) break;
    }
    return size(g) <= kMet;
  }

 private:
  void Shift(int k, double y, Entries& p) const {
    if (y != 0) p[k] = base_[k] + (angles_.InterpolatedQuantile(u_[k] + y) - q_[k]);
  }
  void Last(double y, Entries& p) const {
    const double s = kTailShare + y / kShareCost, p99 = p[kLastEntry - 1];
    p[kLastEntry] = std::clamp((tail_ - s * p99) / (1 - s), p99, std::max(p99, last_.largest));
  }
  std::array<double, 2> Misses(const Entries& p) const {
    PercentSums all;
    for (int j = 0; j < kPercents; ++j) all += measure_.Percent(j, p);
    return measure_.Misses(all);
  }
  // The misses' slopes by each variable, by differences: an entry moves
  // the sums of the two percents it bounds (entry 99 also entry 100, of
  // percent 99), the share those of the last percent alone.
  std::vector<std::array<double, 2>> Slopes(const Shifts& y, const Entries& p) const {
    constexpr double kDifference = 1e-8;
    std::vector<std::array<double, 2>> slope(kPolarQuantileCount, {0, 0});
    for (int v = 1; v <= kShare; ++v) {
      const double h = y[v] + kDifference <= hi_[v] ? kDifference : -kDifference;
      Entries moved = p;
      if (v < kShare) {
        Shift(v, y[v] + h, moved);
        if (y[v] + h == 0) moved[v] = base_[v];
      }
      Last(v == kShare ? y[v] + h : y[kShare], moved);
      const int first = v < kShare ? v - 1 : kPercents - 1, last = std::min(v, kPercents - 1);
      PercentSums before, after;
      for (int j = first; j <= last; ++j) {
        before += measure_.Percent(j, p);
        after += measure_.Percent(j, moved);
      }
      const std::array<double, 2> a = measure_.Misses(after), b = measure_.Misses(before);
      slope[static_cast<std::size_t>(v)] = {(a[0] - b[0]) / h, (a[1] - b[1]) / h};
    }
    return slope;
  }
  // The least-norm y' with J y' = J y - g, the variables that would pass a
  // bound held at it, the worst first. With one condition and every
  // variable held, y' is as near as the bounds allow. False when the
  // conditions can't be met within the bounds.
  bool LeastNorm(int conditions, const std::array<double, 2>& g, const std::vector<std::array<double, 2>>& slope,
                 const Shifts& y, Shifts& next) const {
    std::array<bool, kPolarQuantileCount> held{};
    for (int round = 0; round <= kShare; ++round) {
      Eigen::Matrix2d jj = Eigen::Matrix2d::Identity();
      Eigen::Vector2d b = Eigen::Vector2d::Zero();
      for (int i = 0; i < conditions; ++i) {
        jj(i, i) = 0;
        b(i) = -g[static_cast<std::size_t>(i)];
        for (int v = 1; v <= kShare; ++v) {
          const double s = slope[static_cast<std::size_t>(v)][static_cast<std::size_t>(i)];
          b(i) += s * y[v] - (held[v] ? s * next[v] : 0.0);
        }
      }
      for (int v = 1; v <= kShare; ++v) {
        if (held[v]) continue;
        const auto& s = slope[static_cast<std::size_t>(v)];
        for (int i = 0; i < conditions; ++i) {
          for (int j = 0; j < conditions; ++j) jj(i, j) += s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)];
        }
      }
      const Eigen::FullPivLU<Eigen::Matrix2d> lu(jj);
      if (!lu.isInvertible()) return conditions == 1;
      const Eigen::Vector2d lambda = lu.solve(b);
      int worst = -1;
      double worstPast = 0;
      for (int v = 1; v <= kShare; ++v) {
        if (held[v]) continue;
        const auto& s = slope[static_cast<std::size_t>(v)];
        next[v] = 0;
        for (int i = 0; i < conditions; ++i) next[v] += s[static_cast<std::size_t>(i)] * lambda(i);
        const double past = std::max(next[v] - hi_[v], lo_[v] - next[v]);
        if (past > worstPast) {
          worstPast = past;
          worst = v;
        }
      }
      if (worst < 0) return true;
      held[worst] = true;
      next[worst] = std::clamp(next[worst], lo_[worst], hi_[worst]);
    }
    return conditions == 1;
  }

  const RowMeasure& measure_;
  const CumulativeDistribution& angles_;
  const LastPercent& last_;
  double tail_;
  Entries base_;
  Shifts u_{}, q_{}, lo_{}, hi_{};
};

// The row placed anew: the CDF fit moved for the mean and mean square where
// that keeps the whole promise (the rows' moments are the target's
// wherever the promise allows it, as the fitted row's are); otherwise the
// candidate that keeps it best by its order, `first` (the fitted row as
// placed above) among them.
Entries PlacedAnew(const FitPoints& points, const CumulativeDistribution& angles, const LastPercent& last,
                   const PolarTarget& target, const RowMeasure& measure, Entries fitted, const Entries& first,
                   double lowest) {
  Entries best = first;
  PromisedFigures bestFigures = measure.Figures(first);
  auto consider = [&](const Entries& row) {
    if (!Rising(row, lowest, last.largest)) return;
    const PromisedFigures figures = measure.Figures(row);
    if (BetterByOrder(figures, bestFigures)) {
      best = row;
      bestFigures = figures;
    }
  };
  if (!CdfFit(points, angles, last, fitted) || !Rising(fitted, lowest, last.largest)) {
    fitted = QuantileEntries(angles, last);
  }
  const Deformation deformation(measure, angles, last, target, fitted);
  Deformation::Shifts y{};
  if (deformation.Solve(2, y)) {
    const Entries moved = deformation.Row(y);
    if (Rising(moved, lowest, last.largest) && HoldsAll(measure.Figures(moved))) return moved;
    consider(moved);
  }
  // The mean alone, as near as the bounds let it come.
  deformation.Solve(1, y);
  consider(deformation.Row(y));
  consider(fitted);
  return best;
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
  Entries first{};
  if (!Fit(points, angles, last, p)) {
    first = QuantileEntries(angles, last);
    p = first;
  } else {
    Entries matched = p;
    const Moments candidates{angles.Mean(), angles.Rms() * angles.Rms()};
    if (MatchMoments(points, last, candidates, target, matched) && Rising(matched, lowest, last.largest)) {
      first = matched;
    } else {
      first = Rising(p, lowest, last.largest) ? p : QuantileEntries(angles, last);
    }
  }
  const RowMeasure measure(points, target, angles);
  if (HoldsAll(measure.Figures(first))) return first;
  return PlacedAnew(points, angles, last, target, measure, Rising(p, lowest, last.largest) ? p : first, first, lowest);
}

std::array<double, kPolarQuantileCount> PolarEntries(const CumulativeDistribution& angles) {
  return PolarEntries(angles, TargetOf(angles));
}

}  // namespace tqln::tool
