// Measured scatter as make-tables' tabulated model: each node's intensity
// (its BSDF times the cosine to the normal) on a grid about the node's
// passed ray, which the make-tables builder inverts into the node's table
// and measures the plug-in's draws against.
#pragma once

#include <memory>

#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {

// The tabulated model of the surface over the whole hemisphere; the surface
// must outlive it.
ModelParameters MeasuredModel(const MeasuredSurface& surface);

// A node whose measured scatter is none, or not a number, gets no table:
// throws std::runtime_error.
void RefuseNodesWithoutScatter(const std::vector<NodeTable>& nodes);

// The scatter fraction of a measured incidence in the tables: the node
// scalars blended as the table choice blends the tables at that incidence
// (bilinear in polar angle and folded azimuth). NaN beyond the grid, where
// no table is the incidence's own.
double TablesTis(const IncidenceFunction& f, const std::vector<NodeTable>& nodes);

// Intensity per solid angle of the node (polarDeg, azimuthDeg) at scatter
// angle theta and table azimuth phi, degrees, about the node's passed ray as
// the plug-in tilts it.
double NodeIntensity(const MeasuredSurface& surface, double polarDeg, double azimuthDeg, double thetaDeg, double phiDeg);

}  // namespace tqln::tool
