// What the fit is given of the incidences read, and what can't be trusted,
// refused before the work: the same for the command and the Python package.
#pragma once

#include <atomic>
#include <vector>

#include "tables/TableNumber.h"

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/NodeIncidences.h"
#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// The last polar node: the nodes draw on incidences up to the first
// measured beyond it.
constexpr double kLastNodeAngle = (kPolarNodeCount - 1) * kPolarNodeStep;

// How the user asked the incidences to be taken.
struct IncidenceChoices {
  bool azimuthTowardDetector = false;  // --azimuth-convention detector: phi_i turned by 180 degrees
  bool dropOutliers = false;           // --drop-outliers: left out instead of refused
};

// What was left out, for the user to be told.
struct LeftOut {
  SkippedIncidences skipped;  // incidences no node draws on
  OutlierCount dropped;       // outliers left out with dropOutliers
};

// Keeps the incidences the nodes draw on (refusing too many), turns their
// azimuths as asked, refuses or drops outliers and refuses a peak that lies
// toward the source; throws InputError for what can't be trusted.
LeftOut PrepareIncidences(std::vector<MeasuredIncidence>& measured, MeasuredSide side, const IncidenceChoices& choices);

// The incidences fitted (`done` counts them when given), refusing a TIS no
// passive surface has; `records` (may be empty) name the columns the
// refusal's advice mentions.
std::vector<IncidenceFunction> FitTrustedIncidences(const std::vector<MeasuredIncidence>& measured,
                                                    const SurfaceSettings& settings, unsigned threads,
                                                    const std::vector<ReadRecord>& records,
                                                    std::atomic<long long>* done = nullptr);

}  // namespace tqln::tool
