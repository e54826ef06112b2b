// Row 50 of a node's azimuth grid, which serves every scatter angle of 50
// degrees and more: one azimuth distribution for a range over which the
// source's azimuths change, and over which the surface cuts away a growing
// part of each ring at oblique incidence. The side test redraws what a row
// puts below the surface and the polar entries are weighted so that the
// rays kept follow the source's scatter angle (TableBuild.cpp); what stays
// off is the kept rays' azimuth at each angle, the row's within the part of
// the ring above the surface. The row is chosen by that error: the light-
// weighted difference, over bands of scatter angle and degrees of azimuth
// from 50 degrees on, between the rays it leaves and the source's.
#pragma once

#include <array>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/RegionLight.h"
#include "tools/tqln7316/synthesis/BsdfError.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

// What a row leaves from 50 degrees on: the sum over the cells (bands of
// scatter angle split at the rings' edges, degrees of azimuth) of |the kept
// rays' share - the source's share|, both of all the light. `source` is the
// node's scatter angle as the tables hold it.
double Row50Error(const NodeModel& model, const CumulativeDistribution& source, const RegionRings& rings,
                  const std::array<double, kAzimuthColumnCount>& row);

// Row 50's entries: of the source's azimuths pooled over every angle of 50
// degrees and more, of the rows fitted to the rays each angle keeps and of
// blends of the two, the one that leaves the least error without a worse
// region than the pooled row's (of the regions of `rings`, as the BSDF
// error by region judges them).
std::array<double, kAzimuthColumnCount> Row50Entries(const NodeModel& model, const CumulativeDistribution& source,
                                                     const RegionRings& rings);

}  // namespace tqln::tool
