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
  bool Clipped(double last) const { return (tail - kTailShare * last) / (1 - kTailShare) > largest; }
  double Entry(double last) const {
    return std::clamp((tail - kTailShare * last) / (1 - kTailShare), last, std::max(last, largest));
  }
};

// The plug-in's angle for E < 1 from p[1], degrees: the first percent spread
// evenly over solid angle within the cone of half-angle p[1].
double ConeAngle(double e, double first) {
  return 2 * std::asin(std::sqrt(e) * std::sin(first * kRadiansPerDegree * 0.5)) * kDegreesPerRadian;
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
struct PointShape {
  int index[2] = {-1, -1};
  double c[2] = {0, 0};
  double rest = 0;
};

PointShape ShapeAt(int k, double u, const Entries& p, const LastPercent& last, bool clipped) {
  PointShape shape;
  const double s = u / kPercent - k;  // position within the percent
  if (k == 0) {
    shape.index[0] = 0;
    shape.c[0] = p[1] > 0 ? ConeAngle(u / kPercent, p[1]) / p[1] : std::sqrt(u / kPercent);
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
      const PointShape shape = ShapeAt(k, point.u, p, last, clipped);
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
double AngleAt(int k, double u, const Entries& p) {
  if (k == 0) return ConeAngle(u / kPercent, p[1]);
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
Moments MomentsUpTo(int end, const std::vector<FitPoint>& firstPercent, const Entries& p) {
  Moments m;
  for (const FitPoint& point : firstPercent) {
    const double x = AngleAt(0, point.u, p);
    m.mean += point.weight * x;
    m.square += point.weight * x * x;
  }
  for (int k = 1; k < end; ++k) {
    m.mean += kPercent * (p[k] + p[k + 1]) / 2;
    m.square += kPercent * (p[k] * p[k] + p[k] * p[k + 1] + p[k + 1] * p[k + 1]) / 3;
  }
  return m;
}

// Where p[99] = a and p[100] = b may lie: on the line b = b0 + b1 a.
struct Line {
  double b0 = 0, b1 = 0;
};

// The point of the line at which the row's mean square is `square`, the
// share of the last two percents in hundredths: with c = p[98],
// (c^2 + c a + a^2) / 3 + (a^2 + a b + b^2) / 3 = square, a quadratic in a.
// The root nearest `near`, or false.
bool OnLineWithSquare(double c, double square, const Line& line, double near, double& a, double& b) {
  const double qa = 2 + line.b1 + line.b1 * line.b1, qb = c + line.b0 + 2 * line.b0 * line.b1;
  const double qc = c * c + line.b0 * line.b0 - 3 * square;
  const double discriminant = qb * qb - 4 * qa * qc;
  if (!(discriminant >= 0)) return false;
  const double root = std::sqrt(discriminant);
  const double low = (-qb - root) / (2 * qa), high = (-qb + root) / (2 * qa);
  // The root with c <= a <= b, the nearer of two such.
  auto rises = [&](double x) { return x >= c && line.b0 + line.b1 * x >= x; };
  if (rises(low) != rises(high)) {
    a = rises(low) ? low : high;
  } else {
    a = std::fabs(low - near) < std::fabs(high - near) ? low : high;
  }
  b = line.b0 + line.b1 * a;
  return true;
}

// What p[99] = a and p[100] = b are placed to meet, each a miss that is 0
// when met: the kept rays' mean, their mean square, the share of the last
// percent they put above the target's tail angle, p[100] at the largest
// angle.
enum class Condition { kMean, kSquare, kShare, kLargest };

class LastTwo {
 public:
  LastTwo(const FitPoints& points, const PolarTarget& target, const LastPercent& last, const Entries& fitted)
      : points_(points), target_(target), last_(last), row_(fitted) {}

  double Miss(Condition condition, double a, double b, double share) const {
    Place(a, b);
    switch (condition) {
      case Condition::kMean:
        return Sum([&](double x) { return x - target_.mean; }) / target_.mean;
      case Condition::kSquare:
        return Sum([&](double x) { return x * x - target_.square; }) / target_.square;
      case Condition::kShare:
        return KeptShareAbove() - share * Sum([](double) { return 1.0; });
      case Condition::kLargest:
        return (b - last_.largest) / last_.largest;
    }
    return 0;
  }
  // The share of the last percent that the kept rays put above the tail
  // angle, as a share of the kept rays (the candidates' share, spread evenly
  // over [a, b], weighted by the keep).
  double KeptShare(double a, double b) const {
    Place(a, b);
    return KeptShareAbove() / Sum([](double) { return 1.0; });
  }

 private:
  void Place(double a, double b) const {
    row_[kLastEntry - 1] = a;
    row_[kLastEntry] = b;
  }
  double Keep(double x) const { return target_.keep ? target_.keep(x) : 1.0; }
  // The sum of w keep(x) f(x) over the fit points: f's mean over the kept
  // rays times the share kept.
  template <class F>
  double Sum(const F& f) const {
    double sum = 0;
    for (int k = 0; k < kPercents; ++k) {
      for (const FitPoint& point : points_[static_cast<std::size_t>(k)]) {
        const double x = AngleAt(k, point.u, row_);
        sum += point.weight * Keep(x) * f(x);
      }
    }
    return sum;
  }
  double KeptShareAbove() const {
    const double a = row_[kLastEntry - 1], b = row_[kLastEntry], t = target_.tail;
    if (!(b > a) || !(t < b)) return 0;
    if (!target_.keep) return (b - std::max(a, t)) / (b - a);
    const Density keep = [&](double x) { return Keep(x); };
    return GaussLegendre8(keep, std::max(a, t), b) / (b - a);
  }

  const FitPoints& points_;
  const PolarTarget& target_;
  const LastPercent& last_;
  mutable Entries row_;
};

// Damped Newton steps on (a, b) until both misses are 0, from the entries
// for the candidates' moments; the keep is a share of row 50's azimuth
// draws, smooth in theta but not a formula, so the slopes are taken by
// differences. A step that leaves c <= a <= b or does not shrink the misses
// is halved. False when the steps don't settle.
bool Settle(const LastTwo& row, Condition first, Condition second, double share, double c, double& a, double& b) {
  constexpr int kSteps = 40, kHalvings = 40;
  constexpr double kRelativeStep = 1e-7, kSettled = 1e-12;
  auto miss = [&](double x, double y) {
    return std::array<double, 2>{row.Miss(first, x, y, share), row.Miss(second, x, y, share)};
  };
  auto size = [](const std::array<double, 2>& f) { return std::max(std::fabs(f[0]), std::fabs(f[1])); };
  std::array<double, 2> f = miss(a, b);
  for (int step = 0; step < kSteps; ++step) {
    const double ha = kRelativeStep * (1 + std::fabs(a)), hb = kRelativeStep * (1 + std::fabs(b));
    const std::array<double, 2> fa = miss(a + ha, b), fb = miss(a, b + hb);
    const double j00 = (fa[0] - f[0]) / ha, j01 = (fb[0] - f[0]) / hb;
    const double j10 = (fa[1] - f[1]) / ha, j11 = (fb[1] - f[1]) / hb;
    const double det = j00 * j11 - j01 * j10;
    double da = -(j11 * f[0] - j01 * f[1]) / det, db = -(-j10 * f[0] + j00 * f[1]) / det;
    if (!std::isfinite(da) || !std::isfinite(db)) return false;
    if (std::fabs(da) <= kSettled * (1 + std::fabs(a)) && std::fabs(db) <= kSettled * (1 + std::fabs(b))) return true;
    int halvings = 0;
    for (; halvings < kHalvings; ++halvings, da /= 2, db /= 2) {
      if (a + da < c || b + db < a + da) continue;
      const std::array<double, 2> next = miss(a + da, b + db);
      if (size(next) < size(f)) {
        f = next;
        break;
      }
    }
    if (halvings == kHalvings) return size(f) <= kSettled;
    a += da;
    b += db;
  }
  return false;
}

// The fitted row with p[99] and p[100] placed so that the mean and mean
// square angle of the rays kept are the target's. For the candidates' own
// moments the mean puts them on the line a + b / 2 = r and the mean square
// picks the point; Newton steps then meet the kept rays' moments, which the
// side test's keep moves a little. Where that puts a share of the last
// percent above the target's tail angle outside the window, or p[100] beyond
// the largest angle, p[100] is held at that bound and the mean square alone
// is met. False when neither lies within bounds.
bool MatchMoments(const FitPoints& points, const LastPercent& last, const Moments& candidates,
                  const PolarTarget& target, Entries& p) {
  const double c = p[kLastEntry - 2];
  const Moments before = MomentsUpTo(kLastEntry - 2, points.front(), p);
  const double r = (candidates.mean - before.mean) / kPercent - c / 2;
  const double square = (candidates.square - before.square) / kPercent;
  const LastTwo row(points, target, last, p);
  auto fits = [&](double a, double b) {
    const double share = row.KeptShare(a, b);
    return a >= c && b >= a && b <= last.largest && share >= kLeastTailShare * (1 - 1e-9) &&
           share <= kMostTailShare * (1 + 1e-9);
  };
  auto accept = [&](double a, double b) {
    p[kLastEntry - 1] = a;
    p[kLastEntry] = b;
    return true;
  };
  double a = 0, b = 0;
  if (!OnLineWithSquare(c, square, Line{2 * r, -2}, p[kLastEntry - 1], a, b)) return false;
  const bool settled = Settle(row, Condition::kMean, Condition::kSquare, 0, c, a, b);
  if (settled && fits(a, b)) return accept(a, b);
  // The bound crossed: the window's edge, b = (t - tau a) / (1 - tau) for
  // the candidates, or b = largest.
  const bool beyond = b > last.largest;
  const double tau = row.KeptShare(a, b) < kLeastTailShare ? kLeastTailShare : kMostTailShare;
  const Line bound = beyond ? Line{last.largest, 0} : Line{target.tail / (1 - tau), -tau / (1 - tau)};
  if (!OnLineWithSquare(c, square, bound, p[kLastEntry - 1], a, b)) return false;
  if (!Settle(row, Condition::kSquare, beyond ? Condition::kLargest : Condition::kShare, tau, c, a, b)) return false;
  return fits(a, b) && accept(a, b);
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
