#include "tools/tqln7316/synthesis/TableBuild.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "host/PausePoint.h"
#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/HeldTable.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/PolarEntries.h"
#include "tools/tqln7316/synthesis/Row50.h"

namespace tqln::tool {
namespace {

constexpr double kFullTurn = 360.0;
constexpr double kQuarterTurn = 90.0;
// Scatter angles from here on take their azimuth from row 50.
constexpr double kLastRowAngle = kLastAzimuthRow;
// The azimuth beyond it is compared in bands this wide, where they hold at
// least this share of the rays.
constexpr double kAzimuthBand = 10.0;
constexpr double kAzimuthBandLeast = 1e-3;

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

// The azimuth draws of the grid's rows, each worked out when first asked for.
class RowDraws {
 public:
  explicit RowDraws(const TableContents& table) : table_(table) {}
  const DrawnDistribution& Of(int row) {
    auto it = rows_.find(row);
    if (it == rows_.end()) it = rows_.emplace(row, DrawnAzimuths(Row(table_, row))).first;
    return it->second;
  }

 private:
  const TableContents& table_;
  std::map<int, DrawnDistribution> rows_;
};

// The node's place and total integrated scatter, and the share of it that
// --max-angle leaves to the tables.
NodeFigures NodeTotals(const NodeModel& model, const CumulativeDistribution& hemisphere,
                       const CumulativeDistribution& source, int number) {
  NodeFigures f;
  f.table = number;
  f.polarDeg = model.polarDeg;
  f.azimuthDeg = model.azimuthDeg;
  f.tis = hemisphere.Total() * kRadiansPerDegree;
  f.heldShare = hemisphere.Total() > 0 ? source.Total() / hemisphere.Total() : 0;
  return f;
}

// The scatter angles of the rays the plug-in keeps: its polar draws, each
// candidate kept with the share of its row's azimuth draws that point above
// the surface. `redrawn` gets the share of the candidates drawn again.
DrawnDistribution KeptAngles(const NodeModel& model, const TableContents& table, RowDraws& rows,
                             double& redrawn) {
  const DrawnDistribution drawn = DrawnPolarAngles(table.polar);
  auto keep = [&](double theta) {
    const RingArc arc = ArcAboveSurface(model, theta);
    if (arc.full) return 1.0;
    return ArcShare(arc, DrawnRowCdf{&rows.Of(AzimuthRowFor(theta))});
  };
  double kept = 0;
  DrawnDistribution accepted = Kept(drawn, keep, kept);
  redrawn = 1 - kept * (1 - drawn.redrawn);
  return accepted;
}

// The kept rays' scatter angle against the model's: KS distance, mean and
// rms ratios, the share above the model's 99.9 % angle and at 50 degrees and
// more.
void CompareAngles(const DrawnDistribution& kept, const CumulativeDistribution& source, NodeFigures& f) {
  f.ks = KsDistance(kept, [&](double x) { return source.Cdf(x); });
  f.meanRatio = DrawnMean(kept) / source.Mean();
  f.rmsRatio = DrawnRms(kept) / source.Rms();
  f.tailMass = DrawnMassAbove(kept, source.Quantile(1 - kModelTailShare));
  f.row50Share = 1 - DrawnCdf(kept, std::nextafter(kLastRowAngle, 0.0));
}

// What lies beyond what 101 entries hold: the kept rays' share beyond the
// model's 99 % angle, the model's own power beyond the last entry, where
// the plug-in puts none, and the model's mean square angle beyond its 99 %
// angle, which the last percent must carry.
void MeasureFarWing(const DrawnDistribution& kept, const CumulativeDistribution& hemisphere,
                    const CumulativeDistribution& source, const TableContents& table, NodeFigures& f) {
  f.model99Deg = source.Quantile(1 - kFarWingShare);
  f.beyond99 = DrawnMassAbove(kept, f.model99Deg);
  f.lastEntryDeg = table.polar[kPolarQuantileCount - 1];
  f.modelBeyondLast = 1 - hemisphere.At(f.lastEntryDeg) / hemisphere.Total();
  const double square = source.SquareAt(source.Highest());
  f.squareBeyond99 = square > 0 ? 1 - source.SquareAt(f.model99Deg) / square : 0;
}

// The weight each of row 50's azimuth draws gets from the kept rays with
// scatter angles in [lo, hi), whose ring it points above the surface on, as
// differences by index. `mass` gets the band's share of the kept rays.
std::vector<double> BandWeightSteps(const NodeModel& model, const DrawnDistribution& kept,
                                    const DrawnDistribution& row, double lo, double hi, bool last, double& mass) {
  const auto first = std::lower_bound(kept.values.begin(), kept.values.end(), lo);
  const auto end = last ? kept.values.end() : std::lower_bound(first, kept.values.end(), hi);
  std::vector<double> step(row.values.size() + 1, 0.0);
  auto add = [&](double from, double to, double w) {
    const auto i = std::lower_bound(row.values.begin(), row.values.end(), from) - row.values.begin();
    const auto j = std::upper_bound(row.values.begin(), row.values.end(), to) - row.values.begin();
    step[static_cast<std::size_t>(i)] += w;
    step[static_cast<std::size_t>(j)] -= w;
  };
  mass = 0;
  for (auto it = first; it != end; ++it) {
    const double w = kept.weights[static_cast<std::size_t>(it - kept.values.begin())];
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
  return step;
}

// Row 50's draws with those weights, normalised.
DrawnDistribution WeightedDraws(const DrawnDistribution& row, const std::vector<double>& step) {
  DrawnDistribution rays;
  rays.values = row.values;
  rays.weights.resize(row.values.size());
  double running = 0, total = 0;
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    running += step[i];
    rays.weights[i] = running;
    total += running;
  }
  // A band whose rays all point below the surface keeps none.
  if (total > 0) {
    for (double& w : rays.weights) w /= total;
  }
  return rays;
}

// The largest KS distance, over 10-degree bands of scatter angle from 50
// degrees on that hold at least 0.1 % of the kept rays, between the kept
// rays' azimuths in the band and the model's.
double AzimuthBeyond50(const NodeModel& model, const DrawnDistribution& kept, const CumulativeDistribution& source,
                       RowDraws& rows) {
  const double top = source.Highest();
  double largest = 0;
  if (top <= kLastRowAngle) return largest;
  const DrawnDistribution& row = rows.Of(kLastAzimuthRow);
  for (double lo = kLastRowAngle; lo < top; lo += kAzimuthBand) {
    const double hi = std::min(top, lo + kAzimuthBand);
    double mass = 0;
    const std::vector<double> steps = BandWeightSteps(model, kept, row, lo, hi, hi == top, mass);
    if (mass < kAzimuthBandLeast) continue;
    const DrawnDistribution rays = WeightedDraws(row, steps);
    double distance = 0;
    if (model.isotropic && ArcAboveSurface(model, hi).full) {
      distance = KsDistance(rays, [](double x) { return std::clamp(x / kFullTurn, 0.0, 1.0); });
    } else {
      const CumulativeDistribution modelAzimuths = AzimuthDistribution(model, lo, hi);
      if (!(modelAzimuths.Total() > 0)) continue;
      distance = KsDistance(rays, [&](double x) { return modelAzimuths.Cdf(x); });
    }
    largest = std::max(largest, distance);
  }
  return largest;
}

NodeFigures Measure(const NodeModel& model, const CumulativeDistribution& hemisphere,
                    const CumulativeDistribution& source, const TableContents& table, int number) {
  NodeFigures f = NodeTotals(model, hemisphere, source, number);
  RowDraws rows(table);
  const DrawnDistribution kept = KeptAngles(model, table, rows, f.redrawn);
  if (kept.values.empty() || !(source.Total() > 0)) return f;
  CompareAngles(kept, source, f);
  MeasureFarWing(kept, hemisphere, source, table, f);
  f.azimuthKsBeyond50 = AzimuthBeyond50(model, kept, source, rows);
  const auto held = std::make_unique<HeldTable>(HoldTable(table));
  f.bsdf = NodeBsdfError(model, hemisphere, held->View(), number);
  return f;
}

void SetRow(int row, const std::array<double, kAzimuthColumnCount>& entries, TableContents& table) {
  for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(row, c) = static_cast<float>(entries[c]);
}

// The polar entries when row 50's azimuths put candidates below the surface.
// The side test redraws them, and keeps a candidate at theta with the share
// A(theta) of the row above the surface there: drawing theta with density
// f / A makes the kept rays follow f. Only row 50, which serves more than
// its own degree, can put candidates below: a lower row holds the azimuths
// of its own band, all above.
std::array<double, kPolarQuantileCount> WeightedPolarEntries(const NodeModel& model,
                                                             const CumulativeDistribution& source,
                                                             const TableContents& table) {
  const float* lastRow = Row(table, kLastAzimuthRow);
  auto keep = [model, lastRow](double theta) {
    const RingArc arc = ArcAboveSurface(model, theta);
    return arc.full || theta < kLastRowAngle ? 1.0 : ArcShare(arc, RowCdf{lastRow});
  };
  auto density = [model, keep](double theta) {
    const double f = PolarDensity(model, theta), share = keep(theta);
    // Nothing of the ring is kept, and the model has nothing there either.
    return share > 0 ? f / share : 0.0;
  };
  PolarTarget target = TargetOf(source);
  target.keep = keep;
  // Below 50 degrees, and wherever the ring lies whole above the surface (up
  // to 90 degrees less the incidence angle), every candidate is kept.
  const double keptWhole = std::max(kLastRowAngle, kQuarterTurn - model.polarDeg);
  return PolarEntries(source.Reweighted(density, keptWhole), target);
}

}  // namespace

NodeTable BuildNodeTable(const ModelParameters& parameters, int number) {
  const NodeModel model = ModelAt(parameters, NodePolarAngle(number), NodeAzimuthAngle(number));
  const CumulativeDistribution hemisphere = HemisphereScatterAngles(model);
  // Integrals that overflowed leave no quantile to find, and the inversion
  // would look for one outside its nodes: refused before it is asked.
  if (!std::isfinite(hemisphere.Total())) throw std::overflow_error("the scatter-angle integral overflows");
  const CumulativeDistribution source = hemisphere.Below(SourceTop(model));
  NodeTable built;
  TableContents& table = built.table;
  table.scalar = hemisphere.Total() * kRadiansPerDegree;
  // The entries for the model's own scatter angles; where candidates reach
  // row 50 and its rings dip below the surface, weighted for the side test.
  std::array<double, kPolarQuantileCount> polar = PolarEntries(source);
  const bool reachesRow50 = polar[kPolarQuantileCount - 1] >= kLastRowAngle;
  SetRow(kLastAzimuthRow, reachesRow50 ? Row50Entries(model, source, SourceRings(hemisphere)) : EvenAzimuthEntries(), table);
  if (reachesRow50 && !ArcAboveSurface(model, source.Highest()).full) polar = WeightedPolarEntries(model, source, table);
  std::copy(polar.begin(), polar.end(), table.polar.begin());
  // The rows up to the last entry's; beyond it a row receives no rays and is
  // spread evenly.
  for (int r = 0; r < kLastAzimuthRow; ++r) {
    SetRow(r, r <= polar[kPolarQuantileCount - 1] ? AzimuthRowQuantiles(model, r) : EvenAzimuthEntries(), table);
  }
  built.figures = Measure(model, hemisphere, source, table, number);
  return built;
}

namespace {

// The node's table, a model too strong for the quadrature refused.
NodeTable BuildNodeTableOrRefuse(const ModelParameters& parameters, int number) {
  // The quadrature meets a bound or a sum that overflowed: amplitudes too
  // large for the check made before the build to foresee.
  const auto refusal = [&] {
    return std::invalid_argument(AmplitudeRefusal(parameters, fmt::format("its integrals at table {} overflow", number)));
  };
  try {
    return BuildNodeTable(parameters, number);
  } catch (const std::domain_error&) {
    throw refusal();
  } catch (const std::overflow_error&) {
    throw refusal();
  }
}

}  // namespace

std::vector<NodeTable> BuildNodeTables(const ModelParameters& given, unsigned threads,
                                       std::atomic<long long>* built) {
  // A measurement or a BSDF given as numbers is checked here, before any of
  // its integrals: the analytic models were checked when resolved.
  RefuseOverflowingTabulation(given);
  // The particles' scatter once for all the nodes.
  const ModelParameters parameters = WithParticleScatter(given, threads);
  std::vector<NodeTable> nodes(kTableCount);
  ForEachOnThreads(nodes.size(), threads, [&](std::size_t position) {
    nodes[position] = BuildNodeTableOrRefuse(parameters, TableNumberAt(static_cast<int>(position)));
    if (built != nullptr) built->fetch_add(1, std::memory_order_relaxed);
    host::PausePoint("building");
  });
  return nodes;
}

std::vector<NodeTable> BuildNodeTablesAsMade(const std::function<NodeSource(int number)>& make, unsigned threads) {
  std::vector<NodeTable> nodes(kTableCount);
  // Each source is let go once its table is built and measured.
  std::vector<std::optional<NodeSource>> sources(kTableCount);
  MakeAndUse(
      nodes.size(), threads,
      [&](std::size_t position) {
        const int number = TableNumberAt(static_cast<int>(position));
        sources[position] = make(number);
        // Checked before any of its integrals, as a whole set's grids are.
        RefuseOverflowingTabulation(sources[position]->build, number);
      },
      [&](std::size_t position) {
        const int number = TableNumberAt(static_cast<int>(position));
        nodes[position] = BuildNodeTableOrRefuse(sources[position]->build, number);
        nodes[position].figures = MeasureTable(sources[position]->measure, number, nodes[position].table);
        sources[position].reset();
        host::PausePoint("building");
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
