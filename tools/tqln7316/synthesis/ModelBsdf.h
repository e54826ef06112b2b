// A scatter model's BSDF at an incidence, averaged around rings of
// |beta - beta0| on the unit disc as the tables' and the rays' curves are
// (TableBsdf.h), so that the three draw on one log-log panel.
#pragma once

#include <vector>

#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

// The model's BSDF (1/sr) toward the unit direction d above the surface:
// its own BSDF where it gives one, its intensity over cos(theta_s) where it
// gives an intensity (Gaussian, tabulated).
double ModelBsdfToward(const NodeModel& model, const Direction& d);

// The ring averages at `points` distances spaced evenly in log10 from
// rhoLo to rhoHi, at the incidence (degrees; folded into the first quadrant
// as the plug-in folds it). Rings wholly off the disc give no point.
std::vector<BsdfPoint> ModelBsdfCurve(const ModelParameters& parameters, double thetaDeg, double phiDeg, double rhoLo,
                                      double rhoHi, int points);

// The same from |beta - beta0| = 1e-4 to the far side of the disc, 40
// points a decade, as fine as the tables' rings: what the pictures draw
// over the tables' BSDF.
std::vector<BsdfPoint> ModelBsdfOverDisc(const ModelParameters& parameters, double thetaDeg, double phiDeg);

}  // namespace tqln::tool
