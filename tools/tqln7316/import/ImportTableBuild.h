// One node's table built from measured scatter: the intensity the node's
// BSDF gives per solid angle about the passed ray, inverted into the
// table's entries by the make-tables builder.
#pragma once

#include "host/TableContents.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {

struct ImportedNode {
  host::TableContents table;
  double tis = 0;  // over the node's hemisphere: the table scalar
};

ImportedNode BuildImportedNode(const MeasuredSurface& surface, int number);

// Intensity per solid angle (BSDF times the cosine to the normal) of the
// node of table `number` at scatter angle theta and table azimuth phi,
// degrees, about the node's passed ray as the plug-in tilts it.
double ImportedIntensity(const MeasuredSurface& surface, int number, double thetaDeg, double phiDeg);

}  // namespace tqln::tool
