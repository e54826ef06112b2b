// Which way a file's incidence azimuth points. The importer takes phi_i
// toward the source, so the specular peak lies at phi_i + 180; some
// instruments give the azimuth of the detector's specular position instead,
// which puts the peak at phi_i itself. Where the data show a peak that
// decides it (an oblique incidence, a lobe well above the rest), a file
// whose every such peak lies toward phi_i is refused, with the option that
// turns it.
#pragma once

#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {

// Incidences closer to the normal than this show no side for a peak.
constexpr double kAzimuthDecidableDeg = 5.0;
// A peak decides only when it stands this many times above the median
// sample: a diffuser's largest sample lies anywhere.
constexpr double kAzimuthPeakContrast = 10.0;

// phi_i turned by 180 degrees in every incidence: a file that gives it
// toward the detector, read as the importer takes it.
void TurnIncidenceAzimuths(std::vector<MeasuredIncidence>& measured);

// Throws InputError when every incidence whose peak decides it has that
// peak nearer phi_i than phi_i + 180. `turned` says the azimuths were
// turned already, which the message then names.
void RefusePeakTowardSource(const std::vector<MeasuredIncidence>& measured, MeasuredSide side, bool turned);

}  // namespace tqln::tool
