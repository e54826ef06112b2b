#include "tools/tqln7316/synthesis/Row50.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scatter/Angles.h"

namespace tqln::tool {
namespace {

constexpr double kFullTurn = 360.0;
// The cells the error is summed over: bands of scatter angle at most this
// wide, split at the regions' ring edges, one degree of azimuth each.
constexpr double kBandDeg = 2.0;
constexpr int kBins = 360;
constexpr int kBinsPerSector = kBins / kRegionSectors;
// Within a band the surface cuts each ring a little further: the share of
// each degree above it is taken at this many angles of the band, each for
// its part of the band's light.
constexpr int kStepsPerBand = 4;
// The fit's rounds: each takes the shares kept by the last one's row; they
// settle in a few.
constexpr int kFitRounds = 20;
// A row is taken over one nearer the pooled row when it leaves at least
// this much less error.
constexpr double kWorthMoving = 0.01;
// The rows tried between the pooled one and each fit: these shares of the
// fit, the rest the pooled row's.
constexpr double kBlends[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
// Azimuth features narrower than this many degrees of the ring at 90
// degrees are beyond whole-degree cells: such a model keeps its row of
// exact quantiles.
constexpr double kNarrowestFittedDeg = 4;

using Bins = std::array<double, kBins>;
using Sectors = std::array<double, kRegionSectors>;

// One angle of a band: its share of the light, and the share of each
// degree of azimuth that lies above the surface there.
struct Step {
  int band = 0;
  double share = 0;
  Bins above{};
};

// The source's light from 50 degrees on by band and degree of azimuth, the
// steps at which the side test's cut of the row is taken, and the regions'
// rings the bands lie in, with what the ring that holds 50 degrees has
// below it (the rows below 50 hold that light as the source has it).
struct Cells {
  int bands = 0;
  std::vector<double> source;  // band-major, shares of all the light
  std::vector<int> ring;       // of each band
  std::vector<Step> steps;
  int rings = 0;
  std::vector<Sectors> below;  // per ring, its light below 50 degrees by sector of table azimuth
};

// The overlap of degree [k, k + 1) with the arc above the surface, degrees.
double AboveInBin(const RingArc& arc, int k) {
  if (arc.empty) return 0;
  if (arc.full) return 1;
  double overlap = 0;
  for (const double turn : {-kFullTurn, 0.0, kFullTurn}) {
    const double lo = std::max<double>(k, arc.centre - arc.halfWidth + turn);
    const double hi = std::min<double>(k + 1, arc.centre + arc.halfWidth + turn);
    overlap += std::max(0.0, hi - lo);
  }
  return std::min(1.0, overlap);
}

// The source's share of each degree of azimuth in the scatter of [lo, hi):
// even for a model the same at every azimuth of rings whole above the
// surface, otherwise from the builder's azimuth integral of the band.
bool AzimuthShares(const NodeModel& model, double lo, double hi, double share, double* bins) {
  if (model.isotropic && ArcAboveSurface(model, hi).full) {
    std::fill(bins, bins + kBins, share / kBins);
    return true;
  }
  const CumulativeDistribution azimuths = AzimuthDistribution(model, lo, hi);
  if (!(azimuths.Total() > 0)) return false;
  for (int k = 0; k < kBins; ++k) bins[k] = share * (azimuths.Cdf(k + 1) - azimuths.Cdf(k));
  return true;
}

Cells CellsOf(const NodeModel& model, const CumulativeDistribution& source, const RegionRings& rings) {
  Cells cells;
  const double top = source.Highest();
  std::vector<double> edges;
  for (double x = kRow50From; x < top; x += kBandDeg) edges.push_back(x);
  for (const double e : rings.edges) {
    if (e > kRow50From && e < top) edges.push_back(e);
  }
  edges.push_back(top);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end(), [](double a, double b) { return !(b > a); }), edges.end());
  cells.bands = static_cast<int>(edges.size()) - 1;
  cells.source.assign(static_cast<std::size_t>(cells.bands) * kBins, 0.0);
  cells.rings = rings.Count();
  cells.below.assign(static_cast<std::size_t>(cells.rings), Sectors{});
  for (int j = 0; j < cells.bands; ++j) {
    const double lo = edges[static_cast<std::size_t>(j)], hi = edges[static_cast<std::size_t>(j) + 1];
    cells.ring.push_back(rings.RingOf(0.5 * (lo + hi)));
    const double share = source.Cdf(hi) - source.Cdf(lo);
    if (!(share > 0) || !AzimuthShares(model, lo, hi, share, &cells.source[static_cast<std::size_t>(j) * kBins])) continue;
    for (int s = 0; s < kStepsPerBand; ++s) {
      const double a = lo + (hi - lo) * s / kStepsPerBand, b = lo + (hi - lo) * (s + 1) / kStepsPerBand;
      Step step;
      step.band = j;
      step.share = source.Cdf(b) - source.Cdf(a);
      const RingArc arc = ArcAboveSurface(model, 0.5 * (a + b));
      for (int k = 0; k < kBins; ++k) step.above[static_cast<std::size_t>(k)] = AboveInBin(arc, k);
      cells.steps.push_back(step);
    }
  }
  // The ring that holds 50 degrees: its light below them.
  const int straddling = rings.RingOf(kRow50From);
  const double lo = rings.edges[static_cast<std::size_t>(straddling)];
  const double share = source.Cdf(kRow50From) - source.Cdf(lo);
  Bins bins{};
  if (kRow50From > lo && share > 0 && AzimuthShares(model, lo, kRow50From, share, bins.data())) {
    for (int k = 0; k < kBins; ++k) cells.below[static_cast<std::size_t>(straddling)][static_cast<std::size_t>(k / kBinsPerSector)] += bins[static_cast<std::size_t>(k)];
  }
  return cells;
}

// Each cell's kept light per unit of the row's share of its degree: a step
// keeps the row's draws above the surface, its light drawn in proportion to
// 1 / the share kept (the weighted polar entries).
std::vector<double> KeptPerRowShare(const Cells& cells, const Bins& row) {
  std::vector<double> kept(cells.source.size(), 0.0);
  for (const Step& step : cells.steps) {
    double held = 0;
    for (int k = 0; k < kBins; ++k) held += row[static_cast<std::size_t>(k)] * step.above[static_cast<std::size_t>(k)];
    if (!(held > 0)) continue;
    double* band = &kept[static_cast<std::size_t>(step.band) * kBins];
    for (int k = 0; k < kBins; ++k) band[k] += step.share * step.above[static_cast<std::size_t>(k)] / held;
  }
  return kept;
}

// What a row leaves: the light-weighted error over the cells, and the
// error of the worst region that holds 1 % of the light or more, the
// regions' part below 50 degrees as the source has it.
struct Left {
  double cells = 0;
  double worstRegion = 0;
};

Left LeftBy(const Cells& cells, const Bins& row) {
  const std::vector<double> kept = KeptPerRowShare(cells, row);
  Left left;
  std::vector<Sectors> source = cells.below, tables = cells.below;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const double t = row[i % kBins] * kept[i], s = cells.source[i];
    left.cells += std::fabs(t - s);
    const auto ring = static_cast<std::size_t>(cells.ring[i / kBins]);
    const auto sector = (i % kBins) / kBinsPerSector;
    source[ring][sector] += s;
    tables[ring][sector] += t;
  }
  for (std::size_t r = 0; r < source.size(); ++r) {
    for (int s = 0; s < kRegionSectors; ++s) {
      const double a = source[r][static_cast<std::size_t>(s)], b = tables[r][static_cast<std::size_t>(s)];
      if (std::max(a, b) < kRegionLeast) continue;
      left.worstRegion = std::max(left.worstRegion, a > 0 ? std::fabs(b / a - 1) : HUGE_VAL);
    }
  }
  return left;
}

// The share of each degree of azimuth a row's draws give: the plug-in's
// azimuth is linear between the columns, each column step 1/360 of them.
Bins RowShares(const std::array<double, kAzimuthColumnCount>& q) {
  constexpr int kLast = kAzimuthColumnCount - 1;
  const auto cdf = [&](double x) {
    if (x <= q[0]) return 0.0;
    if (x >= q[kLast]) return 1.0;
    const int c = static_cast<int>(std::upper_bound(q.begin(), q.end(), x) - q.begin()) - 1;
    const double width = q[static_cast<std::size_t>(c) + 1] - q[static_cast<std::size_t>(c)];
    return (c + (width > 0 ? (x - q[static_cast<std::size_t>(c)]) / width : 1.0)) / kLast;
  };
  Bins shares{};
  for (int k = 0; k < kBins; ++k) shares[static_cast<std::size_t>(k)] = cdf(k + 1) - cdf(k);
  return shares;
}

// The entries of a row whose azimuth spreads each degree's share evenly
// over it: its quantiles at c / 360.
std::array<double, kAzimuthColumnCount> EntriesOf(const Bins& shares) {
  constexpr int kLast = kAzimuthColumnCount - 1;
  std::array<double, kAzimuthColumnCount> q{};
  int first = 0, last = kBins - 1;
  while (first < last && !(shares[static_cast<std::size_t>(first)] > 0)) ++first;
  while (last > first && !(shares[static_cast<std::size_t>(last)] > 0)) --last;
  q[0] = first;
  q[kLast] = last + 1;
  double below = 0;
  int k = first;
  for (int c = 1; c < kLast; ++c) {
    const double target = static_cast<double>(c) / kLast;
    while (k < last && below + shares[static_cast<std::size_t>(k)] <= target) below += shares[static_cast<std::size_t>(k++)];
    const double share = shares[static_cast<std::size_t>(k)];
    q[static_cast<std::size_t>(c)] = std::clamp(k + (share > 0 ? (target - below) / share : 0.0), q[c - 1], q[kLast]);
  }
  return q;
}

// The row fitted to the cells: given the share each step keeps, each
// degree's share that brings its kept light closest to the source's over
// the bands in least squares, each cell's miss weighed by the inverse
// square root of its light (plain least squares leaves the weak cells near
// the surface far off; weighed by the inverse of the light the fit stays at
// the pooled row); then the shares kept anew, until they settle.
Bins FittedRow(const Cells& cells, const Bins& start) {
  Bins row = start;
  for (int round = 0; round < kFitRounds; ++round) {
    const std::vector<double> kept = KeptPerRowShare(cells, row);
    Bins next{};
    double total = 0;
    for (int k = 0; k < kBins; ++k) {
      double num = 0, den = 0;
      for (int j = 0; j < cells.bands; ++j) {
        const std::size_t i = static_cast<std::size_t>(j) * kBins + static_cast<std::size_t>(k);
        const double c = kept[i], m = cells.source[i];
        if (!(m > 0)) continue;
        const double w = 1 / std::sqrt(m);
        num += w * c * m;
        den += w * c * c;
      }
      // A degree no angle keeps takes no draws: they would all be drawn again.
      next[static_cast<std::size_t>(k)] = den > 0 ? num / den : 0.0;
      total += next[static_cast<std::size_t>(k)];
    }
    if (!(total > 0)) return start;
    for (double& v : next) v /= total;
    row = next;
  }
  return row;
}

}  // namespace

double Row50Error(const NodeModel& model, const CumulativeDistribution& source, const RegionRings& rings,
                  const std::array<double, kAzimuthColumnCount>& row) {
  if (!(source.Highest() > kRow50From)) return 0;
  return LeftBy(CellsOf(model, source, rings), RowShares(row)).cells;
}

std::array<double, kAzimuthColumnCount> Row50Entries(const NodeModel& model, const CumulativeDistribution& source,
                                                     const RegionRings& rings) {
  const std::array<double, kAzimuthColumnCount> pooled = AzimuthRowQuantiles(model, kLastAzimuthRow);
  // Nothing from 50 degrees on, or the same at every azimuth of every ring,
  // whole above the surface: the pooled row holds it exactly.
  const double top = source.Highest();
  if (!(top > kRow50From) || (model.isotropic && ArcAboveSurface(model, top).full)) return pooled;
  if (model.NarrowestAzimuthFeature(1.0) * kDegreesPerRadian < kNarrowestFittedDeg) return pooled;
  const Cells cells = CellsOf(model, source, rings);
  const Bins pooledShares = RowShares(pooled);
  const Left pooledLeft = LeftBy(cells, pooledShares);
  // Of the rows whose worst region is no worse than the pooled row's, the
  // one with the least light-weighted error, judged as the plug-in will
  // draw it: from its entries. A row that gains less than kWorthMoving on
  // one nearer the pooled row is not taken: near the least error the blends
  // differ little, and a source given another way (tabulated, say) must not
  // tip the choice from one to the other for nothing.
  const Bins fitted = FittedRow(cells, pooledShares);
  std::array<double, kAzimuthColumnCount> chosen = pooled;
  double least = pooledLeft.cells;
  for (const double blend : kBlends) {
    Bins row{};
    for (int k = 0; k < kBins; ++k) {
      row[static_cast<std::size_t>(k)] = (1 - blend) * pooledShares[static_cast<std::size_t>(k)] + blend * fitted[static_cast<std::size_t>(k)];
    }
    const std::array<double, kAzimuthColumnCount> entries = EntriesOf(row);
    const Left left = LeftBy(cells, RowShares(entries));
    if (left.worstRegion <= pooledLeft.worstRegion && left.cells < least * (1 - kWorthMoving)) {
      least = left.cells;
      chosen = entries;
    }
  }
  return chosen;
}

}  // namespace tqln::tool
