#include "tools/tqln7316/analysis/ImpliedBsdf.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "scatter/HostRandom.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {
namespace {

// The chance that the table choice takes the upper node of a fraction: the
// share of the equally likely non-zero draws r that the fraction passes
// (fraction > r), compared as the choice compares them.
double UpperNodeChance(double fraction) {
  int passed = 0;
  for (int v = 1; v <= kRandMax; ++v) passed += fraction > UnitDraw(v) ? 1 : 0;
  return static_cast<double>(passed) / kRandMax;
}

}  // namespace

// An incidence between nodes: its neighbours, each weighted by the chance
// that a call picks it.
ShowView IncidenceView(double thetaDeg, double phiDeg, double normalZ) {
  ShowView view;
  view.thetaDeg = thetaDeg;
  view.phiDeg = phiDeg;
  double k[3];
  IncidenceDirection(view.thetaDeg, view.phiDeg, k);
  view.cell = CellOf(k[0], k[1], k[2]);
  if (!view.cell.onGrid) {
    throw std::runtime_error(
        "The incidence lies beyond the tables' grid (25 degrees or more, or away from +z): the plug-in refuses every "
        "call, so there is nothing to show.");
  }
  view.blend = true;
  const DrawGeometry geometry = IncidenceGeometry(view.thetaDeg, view.phiDeg, normalZ);
  // The chance that a call picks each neighbour: the bilinear weights of
  // the chances of the upper nodes, each the share of the draws that its
  // fraction passes. They differ from the fractions by less than a draw's
  // step, but a neighbour that no draw picks (an incidence a hair before
  // a node) is left out, and one that one draw in 32,767 picks is kept.
  const std::array<double, 4> chances = CornerWeights(UpperNodeChance(view.cell.fp), UpperNodeChance(view.cell.fa));
  double kept = 0;
  for (std::size_t corner = 0; corner < view.cell.neighbours.size(); ++corner) {
    const Neighbour& nb = view.cell.neighbours[corner];
    if (!(chances[corner] > 0)) continue;
    // One the set lacks refuses the call.
    if (!nb.exists) {
      view.refusedShare += chances[corner];
      continue;
    }
    ShownTable t;
    t.number = nb.number;
    t.weight = chances[corner];
    t.geometry = geometry;
    view.tables.push_back(t);
    kept += chances[corner];
  }
  for (ShownTable& t : view.tables) t.weight /= kept;
  view.highlighted = view.tables.front().number;
  return view;
}

// The seven tables of the polar node of `table` (0: the default's), each at its node.
ShowView NodeView(int table, double normalZ) {
  ShowView view;
  view.highlighted = table != 0 ? table : kFirstTableNumber;
  const int node = view.highlighted / 100 * 100;
  for (int j = 1; j <= kAzimuthNodeCount; ++j) {
    ShownTable t;
    t.number = node + j;
    t.geometry = NodeGeometry(t.number, normalZ);
    view.tables.push_back(t);
  }
  return view;
}

// The work of each table, one thread per table (at most seven).
void WorkOutTables(ShowView& view, const CheckedTables& tables) {
  ForEachOnThreads(view.tables.size(), static_cast<unsigned>(view.tables.size()), [&](std::size_t i) {
    ShownTable& t = view.tables[i];
    const ScatterTable table = TableAt(*tables.set, TablePosition(t.number));
    t.light = TableRingLight(table, t.geometry);
    t.polar = DrawnPolarAngles(table.polar);
    t.azimuth = TableAzimuthMap(table, t.geometry.incidence.sl, t.geometry.incidence.sm);
  });
  for (ShownTable& t : view.tables) {
    const auto& contents = tables.contents[static_cast<std::size_t>(TablePosition(t.number))];
    t.scalar = contents.scalar;
    t.entry99 = contents.polar[kPolarQuantileCount - 2];
    t.lastEntry = contents.polar[kPolarQuantileCount - 1];
    if (!(std::isfinite(t.scalar) && t.scalar > 0)) view.perUnitScatter = true;
  }
  for (ShownTable& t : view.tables) {
    const std::vector<BsdfPart> part = {BsdfPart{&t.light, view.perUnitScatter ? 1.0 : t.scalar}};
    t.curve = BsdfCurve(part, Beta0(t.geometry));
    for (int c = 0; c < kCutCount; ++c) t.cuts[c] = BsdfCutCurve(part, t.geometry, static_cast<BsdfCut>(c));
    t.cutDifference = CutDifference(part, t.geometry);
  }
}

// The blend of an incidence's neighbours, as the calls mix them.
void WorkOutBlend(ShowView& view) {
  std::vector<BsdfPart> parts;
  std::vector<const AzimuthMap*> maps;
  std::vector<double> weights;
  for (const ShownTable& t : view.tables) {
    parts.push_back(BsdfPart{&t.light, t.weight * (view.perUnitScatter ? 1.0 : t.scalar)});
    maps.push_back(&t.azimuth);
    weights.push_back(t.weight);
    view.blendScalar += t.weight * t.scalar;
    view.blendRow50 += t.weight * t.light.row50;
    view.blendAccepted += t.weight * t.light.accepted;
  }
  const DrawGeometry& geometry = view.tables.front().geometry;
  view.blendCurve = BsdfCurve(parts, Beta0(geometry));
  for (int c = 0; c < kCutCount; ++c) view.blendCuts[c] = BsdfCutCurve(parts, geometry, static_cast<BsdfCut>(c));
  view.blendCutDifference = CutDifference(parts, geometry);
  view.blendAzimuth = BlendAzimuthMaps(maps, weights);
}

}  // namespace tqln::tool
