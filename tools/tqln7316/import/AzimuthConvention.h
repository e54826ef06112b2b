// Which way a file's incidence azimuth points. The importer takes phi_i
// toward the source, so the specular peak lies at phi_i + 180; some
// instruments give the azimuth of the detector's specular position instead,
// which puts the peak at phi_i itself. --azimuth-convention detector turns
// such a file's azimuths on reading; the geometry check names a file that
// needs it (VerdictGeometry.h).
#pragma once

#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// phi_i turned by 180 degrees in every incidence: a file that gives it
// toward the detector, read as the importer takes it.
void TurnIncidenceAzimuths(std::vector<MeasuredIncidence>& measured);

}  // namespace tqln::tool
