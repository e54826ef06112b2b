// The light the plug-in sends into regions of the half-space around the
// passed ray, worked out from the entries as it draws from them (never
// sampled): every polar draw's scatter angle, every azimuth draw of its
// grid row, and the library's own tilt and side test, which say exactly
// which azimuth draws of each angle are kept.
//
// A region is a ring of scatter angle (the angle from the passed ray, as the
// direction has it: the tilt folds angles beyond the cone limit's far end
// forward) cut into sectors of the azimuth about the passed ray. That
// azimuth runs from the frame's u1 (0 degrees) toward u2 (90 degrees), the
// frame the plug-in tilts in, without the mirror of the incidence's
// quadrant: at normal incidence it is the azimuth of beta - beta0 on the
// surface from +x, and for small scatter angles close to it at any
// incidence. The same directions fall into the same region whoever counts
// them: the tables here, a model integrated, rays binned.
#pragma once

#include <vector>

#include "scatter/Incidence.h"
#include "scatter/ScatterFrame.h"
#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/TableBsdf.h"

namespace tqln::tool {

constexpr int kRegionSectors = 8;
constexpr double kRegionSectorDeg = 360.0 / kRegionSectors;

// The regions: ring i spans scatter angles [edges[i], edges[i + 1]); the
// first ring starts at 0, and angles at or beyond the last edge count in
// the last ring. Region r * kRegionSectors + s is sector s of ring r,
// azimuths [45 s, 45 (s + 1)) degrees.
struct RegionRings {
  std::vector<double> edges;  // ascending, degrees
  int Count() const { return static_cast<int>(edges.size()) - 1; }
  int RegionCount() const { return Count() * kRegionSectors; }
  int RingOf(double angleDeg) const;
};

// The region azimuth of a direction about the passed ray, degrees [0, 360).
double RegionAzimuthOf(const FrameAxes& axes, const Direction& d);
// The region azimuth of the candidate a table's azimuth phi (degrees) gives
// at an incidence, for a positive sine of the scatter angle: the candidate's
// parts a = -(cos phi sl) and b = sin phi sm along u1 and u2.
double RegionAzimuthOfTableAzimuth(double phiDeg, const Incidence& incidence);
int RegionSectorOf(double regionAzimuthDeg);

// Share of one table's accepted light in each region, drawn at `geometry`;
// all 0 when the side test keeps nothing.
std::vector<double> TableRegionLight(const ScatterTable& table, const DrawGeometry& geometry, const RegionRings& rings);

// A table's weight among several: the chance that a call picks it.
struct WeightedTable {
  ScatterTable table;
  double weight;
};

// The accepted light of tables that calls pick with these chances, drawn at
// `geometry`, one thread a table: each table's shares weighted by its chance.
std::vector<double> BlendedRegionLight(const std::vector<WeightedTable>& tables, const DrawGeometry& geometry,
                                       const RegionRings& rings);

}  // namespace tqln::tool
