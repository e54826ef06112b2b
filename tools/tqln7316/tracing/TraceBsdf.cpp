/*
 * Computes two comparable curves, one from the scatter tables and one from counted rays. The first
 * function blends each usable neighbour's ring light by its share and records the blend's scale
 * and beta0. The second needs that record, because it puts the ray counts on the same scale and
 * around the same beta0.
 */
#include "tools/tqln7316/tracing/TraceBsdf.h"

#include <algorithm>
#include <cmath>

#include "tables/TableNumber.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {

TraceBsdf ExpectTraceBsdf(const ScatterTableSet& set, const DirectionExpectation& expectation,
                          const DrawGeometry& geometry, unsigned threads) {
  TraceBsdf bsdf;
  bsdf.beta0 = Beta0(geometry);
  // Only the tables of the set take part; a call that picks another is
  // refused, and the weights of those kept are shares among them.
  std::vector<const NeighbourExpectation*> kept;
  double weights = 0;
  for (const NeighbourExpectation& n : expectation.neighbours) {
    // Written as a negation so that a NaN weight is dropped too.
    if (!n.exists || !(n.weight > 0)) continue;
    kept.push_back(&n);
    weights += n.weight;
  }
  // Leaves the curve empty and scale at 1, and keeps the division by `weights` below from being 0
  // / 0.
  if (kept.empty()) return bsdf;
  std::vector<RingLight> lights(kept.size());
  // Each index writes only its own element of the presized vector, so the threads need no lock.
  ForEachOnThreads(kept.size(), std::max(1u, std::min(threads, static_cast<unsigned>(kept.size()))), [&](std::size_t i) {
    lights[i] = TableRingLight(TableAt(set, TablePosition(kept[i]->number)), geometry);
  });
  // One unusable scalar switches every table to 1, since absolute and per-unit parts can't be
  // added; scale then sums to 1.
  for (const NeighbourExpectation* n : kept) {
    const double scalar = set.scalar[TablePosition(n->number)];
    if (!(std::isfinite(scalar) && scalar > 0)) bsdf.perUnitScatter = true;
  }
  std::vector<BsdfPart> parts;
  bsdf.scale = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const int position = TablePosition(kept[i]->number);
    // Weights 0.3 and 0.1 become shares 0.75 and 0.25; with scalars 0.02 and 0.04, scale ends at
    // 0.025.
    const double weight = kept[i]->weight / weights;
    const double scalar = bsdf.perUnitScatter ? 1.0 : set.scalar[position];
    parts.push_back(BsdfPart{&lights[i], weight * scalar});
    bsdf.scale += weight * scalar;
    const PolarRow& polar = set.polar[position];
    bsdf.lastPercent.push_back(
        LastPercent{kept[i]->number, weight, polar[kPolarQuantileCount - 2], polar[kPolarQuantileCount - 1]});
  }
  bsdf.tables = BsdfCurve(parts, bsdf.beta0);
  std::stable_sort(bsdf.lastPercent.begin(), bsdf.lastPercent.end(),
                   [](const LastPercent& a, const LastPercent& b) { return a.weight > b.weight; });
  return bsdf;
}

std::vector<BsdfPoint> RaysBsdf(const TraceBsdf& bsdf, const std::vector<std::uint64_t>& ringCounts,
                                const std::vector<double>& ringRhoSums) {
  // The total comes from the rings themselves, so refused calls don't dilute the curve.
  double rays = 0;
  for (const std::uint64_t c : ringCounts) rays += static_cast<double>(c);
  const RingLight light = CountedRingLight(ringCounts, ringRhoSums);
  return CountedBsdfCurve(BsdfPart{&light, bsdf.scale}, bsdf.beta0, rays);
}

}  // namespace tqln::tool
