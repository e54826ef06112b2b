#include "tools/tqln7316/synthesis/TableBuild.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/Workers.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace tqln::tool {
namespace {

constexpr double kFullTurn = 360.0;
// Scatter angles from here on take their azimuth from row 50.
constexpr double kLastRowAngle = kLastAzimuthRow;
// The azimuth beyond it is compared in bands this wide, where they hold at
// least this share of the rays.
constexpr double kAzimuthBand = 10.0;
constexpr double kAzimuthBandLeast = 1e-3;
// The model's 99.9 % angle.
constexpr double kTailFraction = 0.999;

// The share of a row's azimuths within the arc, for an azimuth CDF over
// [0, 360]: an arc that runs past 0 or 360 wraps around.
template <class Cdf>
double ArcShare(const RingArc& arc, const Cdf& cdf) {
  if (arc.empty) return 0;
  if (arc.full) return 1;
  double lo = arc.centre - arc.halfWidth;
  const double turns = std::floor(lo / kFullTurn) * kFullTurn;
  lo -= turns;
  const double hi = arc.centre + arc.halfWidth - turns;
  if (hi <= kFullTurn) return cdf(hi) - cdf(lo, true);
  return (1 - cdf(lo, true)) + cdf(hi - kFullTurn);
}

// The continuous CDF of the plug-in's azimuth from one row: linear between
// the columns, as it interpolates them. The flag asks for P(phi < x), the
// same here.
struct RowCdf {
  const float* q;
  double operator()(double x, bool = false) const {
    constexpr int kLast = kAzimuthColumnCount - 1;
    if (x <= q[0]) return 0;
    if (x >= q[kLast]) return 1;
    const float* above = std::upper_bound(q, q + kAzimuthColumnCount, static_cast<float>(x));
    // The float search may land a rounding off; step to the column pair that
    // holds x.
    int c = static_cast<int>(above - q) - 1;
    while (c > 0 && q[c] > x) --c;
    while (c < kLast - 1 && q[c + 1] <= x) ++c;
    const double lo = q[c], hi = q[c + 1];
    const double within = hi > lo ? (x - lo) / (hi - lo) : 1.0;
    return (c + std::clamp(within, 0.0, 1.0)) / kLast;
  }
};

// The exact share of the plug-in's azimuth draws from one row within an
// arc: the side test accepts a candidate exactly on the surface.
struct DrawnRowCdf {
  const DrawnDistribution* d;
  double operator()(double x, bool strictlyBelow = false) const {
    const auto end = strictlyBelow ? std::lower_bound(d->values.begin(), d->values.end(), x)
                                   : std::upper_bound(d->values.begin(), d->values.end(), x);
    // The draws are equally likely.
    return d->values.empty() ? 0.0 : static_cast<double>(end - d->values.begin()) / d->values.size();
  }
};

const float* Row(const TableContents& table, int row) {
  return &table.azimuth[static_cast<std::size_t>(row) * kAzimuthColumnCount];
}

NodeFigures Measure(const NodeModel& model, const CumulativeDistribution& hemisphere,
                    const CumulativeDistribution& source, const TableContents& table, int number) {
  NodeFigures f;
  f.table = number;
  f.polarDeg = model.polarDeg;
  f.azimuthDeg = model.azimuthDeg;
  f.tis = hemisphere.Total() * kRadiansPerDegree;
  f.heldShare = hemisphere.Total() > 0 ? source.Total() / hemisphere.Total() : 0;

  const DrawnDistribution drawn = DrawnPolarAngles(table.polar);
  // The side test keeps a candidate at theta with the share of its row's
  // azimuth draws that point above the surface.
  std::map<int, DrawnDistribution> rows;
  auto azimuthsOf = [&](int row) -> const DrawnDistribution& {
    auto it = rows.find(row);
    if (it == rows.end()) it = rows.emplace(row, DrawnAzimuths(Row(table, row))).first;
    return it->second;
  };
  auto keep = [&](double theta) {
    const RingArc arc = ArcAboveSurface(model, theta);
    if (arc.full) return 1.0;
    return ArcShare(arc, DrawnRowCdf{&azimuthsOf(AzimuthRowFor(theta))});
  };
  double kept = 0;
  const DrawnDistribution accepted = Kept(drawn, keep, kept);
  f.redrawn = 1 - kept * (1 - drawn.redrawn);
  if (accepted.values.empty() || !(source.Total() > 0)) return f;

  f.ks = KsDistance(accepted, [&](double x) { return source.Cdf(x); });
  f.meanRatio = DrawnMean(accepted) / source.Mean();
  f.rmsRatio = DrawnRms(accepted) / source.Rms();
  f.tailMass = DrawnMassAbove(accepted, source.Quantile(kTailFraction));
  f.row50Share = 1 - DrawnCdf(accepted, std::nextafter(kLastRowAngle, 0.0));

  // Azimuths beyond 50 degrees, band by band: the rays of a band take row
  // 50's draws, less those the side test refuses at each angle.
  const double top = source.Highest();
  if (top <= kLastRowAngle) return f;
  const DrawnDistribution& az = azimuthsOf(kLastAzimuthRow);
  for (double lo = kLastRowAngle; lo < top; lo += kAzimuthBand) {
    const double hi = std::min(top, lo + kAzimuthBand);
    const auto first = std::lower_bound(accepted.values.begin(), accepted.values.end(), lo);
    const auto last = hi == top ? accepted.values.end() : std::lower_bound(first, accepted.values.end(), hi);
    double mass = 0;
    // Differences of the weight each azimuth draw gets, by index.
    std::vector<double> step(az.values.size() + 1, 0.0);
    auto add = [&](double from, double to, double w) {
      const auto i = std::lower_bound(az.values.begin(), az.values.end(), from) - az.values.begin();
      const auto j = std::upper_bound(az.values.begin(), az.values.end(), to) - az.values.begin();
      step[static_cast<std::size_t>(i)] += w;
      step[static_cast<std::size_t>(j)] -= w;
    };
    for (auto it = first; it != last; ++it) {
      const double w = accepted.weights[static_cast<std::size_t>(it - accepted.values.begin())];
      mass += w;
      const RingArc arc = ArcAboveSurface(model, *it);
      if (arc.empty) continue;
      if (arc.full) {
        add(-kFullTurn, 2 * kFullTurn, w);
        continue;
      }
      double from = arc.centre - arc.halfWidth;
      const double turns = std::floor(from / kFullTurn) * kFullTurn;
      from -= turns;
      const double to = arc.centre + arc.halfWidth - turns;
      if (to <= kFullTurn) {
        add(from, to, w);
      } else {
        add(from, kFullTurn, w);
        add(0, to - kFullTurn, w);
      }
    }
    if (mass < kAzimuthBandLeast) continue;
    DrawnDistribution rays;
    rays.values = az.values;
    rays.weights.resize(az.values.size());
    double running = 0, total = 0;
    for (std::size_t i = 0; i < az.values.size(); ++i) {
      running += step[i];
      rays.weights[i] = running;
      total += running;
    }
    if (!(total > 0)) continue;
    for (double& w : rays.weights) w /= total;
    const bool even = model.isotropic && ArcAboveSurface(model, hi).full;
    double distance = 0;
    if (even) {
      distance = KsDistance(rays, [](double x) { return std::clamp(x / kFullTurn, 0.0, 1.0); });
    } else {
      const CumulativeDistribution modelAzimuths = AzimuthDistribution(model, lo, hi);
      if (!(modelAzimuths.Total() > 0)) continue;
      distance = KsDistance(rays, [&](double x) { return modelAzimuths.Cdf(x); });
    }
    f.azimuthKsBeyond50 = std::max(f.azimuthKsBeyond50, distance);
  }
  return f;
}

}  // namespace


NodeTable BuildNodeTable(const ModelParameters& parameters, int number) {
  const NodeModel model = ModelAt(parameters, NodePolarAngle(number), NodeAzimuthAngle(number));
  const CumulativeDistribution hemisphere = HemisphereScatterAngles(model);
  const CumulativeDistribution source = hemisphere.Below(SourceTop(model));
  NodeTable built;
  TableContents& table = built.table;
  table.scalar = hemisphere.Total() * kRadiansPerDegree;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const auto row = AzimuthRowQuantiles(model, r);
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(row[c]);
  }
  // Where rings of the source reach below the surface, the side test redraws
  // the candidates that a row's azimuth puts there, and keeps a candidate at
  // theta with the share A(theta) of its row above the surface. Drawing
  // theta with density f / A makes the kept rays follow f. Only rows that
  // serve more than their own degree (row 50) can put candidates below:
  // a lower row holds the azimuths of its own band, all above.
  const double top = source.Highest();
  std::optional<CumulativeDistribution> weighted;
  if (!ArcAboveSurface(model, top).full) {
    const float* lastRow = Row(table, kLastAzimuthRow);
    auto density = [model, lastRow](double theta) {
      const double f = PolarDensity(model, theta);
      const RingArc arc = ArcAboveSurface(model, theta);
      if (arc.full || theta < kLastRowAngle) return f;
      const double share = ArcShare(arc, RowCdf{lastRow});
      // Nothing of the ring is kept, and the model has nothing there either.
      return share > 0 ? f / share : 0.0;
    };
    weighted.emplace(density, source.Boundaries());
  }
  const auto polar = PolarEntries(weighted ? *weighted : source);
  std::copy(polar.begin(), polar.end(), table.polar.begin());
  built.figures = Measure(model, hemisphere, source, table, number);
  return built;
}

std::vector<NodeTable> BuildNodeTables(const ModelParameters& parameters, unsigned threads) {
  std::vector<NodeTable> nodes(kTableCount);
  ForEachOnThreads(nodes.size(), threads, [&](std::size_t position) {
    nodes[position] = BuildNodeTable(parameters, TableNumberAt(static_cast<int>(position)));
  });
  return nodes;
}

std::vector<TableContents> TablesOf(const std::vector<NodeTable>& nodes) {
  std::vector<TableContents> tables;
  for (const NodeTable& node : nodes) tables.push_back(node.table);
  return tables;
}

std::vector<NodeFigures> FiguresOf(const std::vector<NodeTable>& nodes) {
  std::vector<NodeFigures> figures;
  for (const NodeTable& node : nodes) figures.push_back(node.figures);
  return figures;
}

TableContents BuildTable(const ModelParameters& parameters, int number) {
  return BuildNodeTable(parameters, number).table;
}

void RefuseEmptyNodes(const std::vector<NodeTable>& nodes) {
  for (const NodeTable& node : nodes) {
    if (!(node.figures.tis * node.figures.heldShare > 0)) {
      throw std::runtime_error(fmt::format(
          "The model scatters nothing within --max-angle at table {}; no table set is written.", node.figures.table));
    }
  }
}

NodeFigures MeasureTable(const ModelParameters& parameters, int number, const TableContents& table) {
  const NodeModel model = ModelAt(parameters, NodePolarAngle(number), NodeAzimuthAngle(number));
  const CumulativeDistribution hemisphere = HemisphereScatterAngles(model);
  return Measure(model, hemisphere, hemisphere.Below(SourceTop(model)), table, number);
}

}  // namespace tqln::tool
