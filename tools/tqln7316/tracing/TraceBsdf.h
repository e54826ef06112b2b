// The BSDF at a trace's incidence as its picture draws it, log BSDF against
// log |beta - beta0|: the tables' blend worked out exactly from their
// entries (TableBsdf.h), and the rays' counted in the same rings. Both are
// averaged around rings on the unit disc and scaled by the blend's total
// integrated scatter, so that they compare point by point.
#pragma once

#include <vector>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/TableBsdf.h"

namespace tqln::tool {

// Where the plug-in spreads the last percent of one neighbour's draws
// evenly: from entry 99 to entry 100 (degrees of scatter angle), which the
// rays show as a step in density.
struct LastPercent {
  int table = 0;
  double weight = 0;  // the chance a call picks the table
  double entry99 = 0, lastEntry = 0;
};

struct TraceBsdf {
  std::vector<BsdfPoint> tables;  // exact
  double scale = 1;               // the blend's total integrated scatter; 1 when a scalar is 0 or not a number
  bool perUnitScatter = false;    // then the BSDFs are per unit of scatter
  double beta0 = 0;               // |beta0|, the specular point's distance from the disc's centre
  std::vector<LastPercent> lastPercent;  // of each neighbour the calls pick, heaviest first
};

// The tables' blend at the incidence of `geometry`, the neighbours weighted as
// `expectation` gives them, worked out on up to `threads` threads.
TraceBsdf ExpectTraceBsdf(const ScatterTableSet& set, const DirectionExpectation& expectation,
                          const DrawGeometry& geometry, unsigned threads);

// The rays' BSDF from their counts in rings (TraceTallies::ringCounts).
std::vector<BsdfPoint> RaysBsdf(const TraceBsdf& bsdf, const std::vector<std::uint64_t>& ringCounts,
                                const std::vector<double>& ringRhoSums);

}  // namespace tqln::tool
