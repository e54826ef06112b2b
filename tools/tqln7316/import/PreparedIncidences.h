// What the fit is given of the incidences read, the same for the command
// and the Python package: the incidences the nodes draw on (too many
// refused), their azimuths turned as asked, and their lone samples found,
// those nothing explains left out when asked.
#pragma once

#include <vector>

#include "tables/TableNumber.h"

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/NodeIncidences.h"
#include "tools/tqln7316/import/Outliers.h"

namespace tqln::tool {

// The last polar node: the nodes draw on incidences up to the first
// measured beyond it.
constexpr double kLastNodeAngle = (kPolarNodeCount - 1) * kPolarNodeStep;

// How the user asked the incidences to be taken.
struct IncidenceChoices {
  bool azimuthTowardDetector = false;  // --azimuth-convention detector: phi_i turned by 180 degrees
  bool dropOutliers = false;           // --drop-outliers: lone samples nothing explains left out
};

// What was left out, for the user to be told.
struct LeftOut {
  SkippedIncidences skipped;  // incidences no node draws on
  OutlierCount dropped;       // outliers left out with dropOutliers
};

struct PreparedIncidences {
  LeftOut left;
  std::vector<std::vector<LoneSample>> lone;  // per incidence kept, those that remain
};

// Keeps the incidences the nodes draw on (refusing too many: InputError),
// turns their azimuths as asked, and finds their lone samples, dropping
// those nothing explains when asked.
PreparedIncidences PrepareIncidences(std::vector<MeasuredIncidence>& measured, const IncidenceChoices& choices);

}  // namespace tqln::tool
