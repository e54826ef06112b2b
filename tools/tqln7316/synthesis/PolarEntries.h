// The polar row of a table: entries k = 0..100 placed for the plug-in's own
// interpolation of its polar draw. Its scatter angle is a function of the
// draw E = 100 u: the cone shape up to p[1] for E < 1, linear between whole
// E above, so that the last percent is spread evenly over [p[99], p[100]]
// and nothing lies beyond p[100].
#pragma once

#include <array>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/synthesis/FidelityPromise.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace tqln::tool {

// The share of the distribution above its 99.9 % angle.
constexpr double kModelTailShare = kSourceTailShare;

// What the rays of a row must give: their mean and mean square angle and
// the angle above which 0.1 % of them lie, and the chance keep(theta) that
// the side test keeps a candidate (empty: every one).
struct PolarTarget {
  double mean = 0, square = 0, tail = 0;
  Density keep;
};

// The target of a distribution's own rays, no side test.
PolarTarget TargetOf(const CumulativeDistribution& angles);

// Entries of a polar row for the distribution. They minimise the mean square
// difference between the plug-in's angle as a function of u and the
// distribution's quantile function Q(u), the squared Wasserstein-2 distance
// of the two scatter angles, with p[100] tied to p[99] so that the last
// percent, spread evenly, puts 0.1 % of the rays above the distribution's
// 99.9 % angle, as the distribution does, never beyond its largest angle.
// Then p[99] and p[100] are placed anew so that the mean and mean square
// angle of the rays kept are the target's: a heavy tail, whose last percent
// reaches far beyond its 99 % angle, pulls the fitted p[99] below that angle
// and its even spread overshoots the mean square by up to 1 %. They may put
// from 0.05 % to 0.2 % of the rays above the target's 99.9 % angle; where
// the moments need more or less, p[100] stays at that bound (or at the
// largest angle) and the mean square alone is met. Should that not give a
// rising row, the fitted row serves, and should that not rise either (a
// distribution with gaps), the exact quantiles k/100, with the same p[100].
//
// Where that row misses the fidelity promise (FidelityPromise.h) it is
// placed anew and the row that keeps the promise best by its order is
// taken: one fitted to the distribution's CDF rather than its quantile
// function (a narrow lobe over a floor, whose quantile fit puts entry 1 deep
// inside the 1 % quantile), then moved for the mean and mean square by
// shifting many entries a little in the CDF, each held within 0.004 of its
// percent, rather than entry 99 alone far (the heaviest tails, where entry
// 99 moved alone pushes the KS distance past 0.005), with the share above
// the tail angle free within its window; where the mean and mean square
// can't both be met so, the mean alone, as near as the bounds allow.
std::array<double, kPolarQuantileCount> PolarEntries(const CumulativeDistribution& angles,
                                                     const PolarTarget& target);
std::array<double, kPolarQuantileCount> PolarEntries(const CumulativeDistribution& angles);

}  // namespace tqln::tool
