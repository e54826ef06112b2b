#include "tools/tqln7316/analysis/SetDifference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {

namespace {

// Share of the drawn scatter angles that take each grid row.
std::vector<double> BandShares(const DrawnDistribution& polar) {
  std::vector<double> share(kAzimuthRowCount, 0.0);
  for (std::size_t i = 0; i < polar.values.size(); ++i) {
    share[static_cast<std::size_t>(AzimuthRowFor(polar.values[i]))] += polar.weights[i];
  }
  return share;
}

double Relative(double a, double b) {
  if (a == b) return 0.0;
  const double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / scale;
}

// Whether the two hold, somewhere they differ, a value that is not finite.
// NaN compares false with everything, so it has to be looked for: in a
// difference or a maximum it would drop out and the tables seem to agree.
template <typename Value, std::size_t N>
bool DifferInNonFinite(const Value (&a)[N], const Value (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(Value)) != 0 && !(std::isfinite(a[i]) && std::isfinite(b[i]))) return true;
  }
  return false;
}

bool DifferInNonFinite(const ScatterTable& a, const ScatterTable& b) {
  const double scalarA[1] = {a.scalar}, scalarB[1] = {b.scalar};
  if (DifferInNonFinite(a.polar, b.polar) || DifferInNonFinite(scalarA, scalarB)) return true;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    if (DifferInNonFinite(a.azimuth[r], b.azimuth[r])) return true;
  }
  return false;
}

}  // namespace

double TableDifference::Largest() const {
  if (nonFinite) return HUGE_VAL;
  return std::max({thetaDistance, azimuthDistance, Relative(meanA, meanB), Relative(rmsA, rmsB), Relative(scalarA, scalarB)});
}

TableDifference CompareTables(const ScatterTable& a, const ScatterTable& b, int number) {
  TableDifference d;
  d.number = number;
  d.scalarA = a.scalar;
  d.scalarB = b.scalar;
  d.sameBytes = std::memcmp(&a.polar, &b.polar, sizeof(PolarRow)) == 0 &&
                std::memcmp(&a.azimuth, &b.azimuth, sizeof(AzimuthGrid)) == 0 &&
                std::memcmp(&a.scalar, &b.scalar, sizeof(double)) == 0;
  const DrawnDistribution polarA = DrawnPolarAngles(a.polar), polarB = DrawnPolarAngles(b.polar);
  d.meanA = DrawnMean(polarA);
  d.meanB = DrawnMean(polarB);
  d.rmsA = DrawnRms(polarA);
  d.rmsB = DrawnRms(polarB);
  if (d.sameBytes) return d;
  d.nonFinite = DifferInNonFinite(a, b);
  d.thetaDistance = KsDistance(polarA, polarB);
  const std::vector<double> shareA = BandShares(polarA), shareB = BandShares(polarB);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const double light = 0.5 * (shareA[static_cast<std::size_t>(r)] + shareB[static_cast<std::size_t>(r)]);
    // A band that neither set draws from can differ without effect; so can
    // two rows of the same bits.
    if (!(light > 0) || std::memcmp(a.azimuth[r], b.azimuth[r], sizeof a.azimuth[r]) == 0) continue;
    const double distance = KsDistance(DrawnAzimuths(a.azimuth[r]), DrawnAzimuths(b.azimuth[r]));
    d.azimuthDistance += light * distance;
    if (distance > d.worstBandDistance) {
      d.worstBandDistance = distance;
      d.worstBand = r;
    }
  }
  return d;
}

SetDifferences CompareSets(const ScatterTableSet& a, const ScatterTableSet& b, double tolerance, unsigned threads) {
  SetDifferences d;
  d.byPosition.resize(kTableCount);
  ForEachOnThreads(d.byPosition.size(), threads, [&](std::size_t position) {
    const int p = static_cast<int>(position);
    d.byPosition[position] = CompareTables(TableAt(a, p), TableAt(b, p), TableNumberAt(p));
  });
  d.ranked = d.byPosition;
  // Ranked by what the plug-in draws first, then by the moments, then by
  // the scalar, which no draw depends on.
  const auto rank = [](const TableDifference& t) {
    if (t.nonFinite) return std::array<double, 3>{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    return std::array<double, 3>{std::max(t.thetaDistance, t.azimuthDistance),
                                 std::max(Relative(t.meanA, t.meanB), Relative(t.rmsA, t.rmsB)), Relative(t.scalarA, t.scalarB)};
  };
  std::stable_sort(d.ranked.begin(), d.ranked.end(),
                   [&](const TableDifference& x, const TableDifference& y) { return rank(x) > rank(y); });
  for (const TableDifference& t : d.byPosition) {
    d.same += t.sameBytes ? 1 : 0;
    d.beyond += t.Largest() > tolerance ? 1 : 0;
    d.drawnSame += !t.sameBytes && t.Largest() == 0 ? 1 : 0;
  }
  return d;
}

}  // namespace tqln::tool
