// The BSDF a table set implies, as show draws it: the tables of a polar
// node each at its node, or the four neighbours of an incidence weighted by
// the chance that a call picks each, and their blend; every curve worked
// out from the entries as the plug-in draws from them (TableBsdf.h).
#pragma once

#include <array>
#include <vector>

#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/analysis/TableMixture.h"

namespace tqln::tool {

// One table as shown: where it is drawn, its weight in the blend, and what
// is worked out from it.
struct ShownTable {
  int number = 0;
  double weight = 1;  // in the blend; 1 for the tables of a polar node
  DrawGeometry geometry;
  double scalar = 0;
  double entry99 = 0, lastEntry = 0;  // the plug-in spreads the last percent evenly between them
  RingLight light;
  DrawnDistribution polar;  // the scatter angles drawn
  AzimuthMap azimuth;
  std::vector<BsdfPoint> curve;
  std::array<std::vector<BsdfPoint>, kCutCount> cuts;  // the principal cuts, along x and along y
  double cutDifference = 0;                            // how much they differ (CutDifference)
};

struct ShowView {
  bool blend = false;          // an incidence between nodes, or a polar node's seven tables
  int highlighted = 0;         // node view: the table whose azimuth is mapped
  double thetaDeg = 0, phiDeg = 0;
  IncidenceCell cell;          // blend view
  double refusedShare = 0;     // blend view: weight of neighbours the set lacks
  std::vector<ShownTable> tables;
  bool perUnitScatter = false;  // a scalar is 0 or not a number: BSDFs per unit TIS
  std::vector<BsdfPoint> blendCurve;
  std::array<std::vector<BsdfPoint>, kCutCount> blendCuts;
  double blendCutDifference = 0;
  AzimuthMap blendAzimuth;
  double blendScalar = 0, blendRow50 = 0, blendAccepted = 0;
};

// An incidence between nodes (degrees): its neighbours, each weighted by the
// chance that a call picks it. Throws std::runtime_error beyond the grid,
// where every call is refused.
ShowView IncidenceView(double thetaDeg, double phiDeg, double normalZ);

// The seven tables of the polar node of `table` (0: table 101's), each at its node.
ShowView NodeView(int table, double normalZ);

// The work of each table of the view, one thread per table; `tables` holds
// at least the view's.
void WorkOutTables(ShowView& view, const CheckedTables& tables);

// The blend of an incidence's neighbours, as the calls mix them.
void WorkOutBlend(ShowView& view);

}  // namespace tqln::tool
