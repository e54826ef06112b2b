// The verdict's checks run over a measurement's incidences, in two stages:
// the samples as read (their sample count, geometry, lone samples and
// units), which a wrong reading fails before any fit could; then the fitted
// incidences (their energy, fit and coverage). Each incidence is judged by
// itself: a sound file beside it settles nothing of its verdict.
#pragma once

#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

// One verdict per incidence of `measured`, from its samples; `lone` its
// lone samples, `records` (may be empty) the files' records, `turned` that
// the azimuths were turned by --azimuth-convention detector.
std::vector<IncidenceVerdict> JudgeReadIncidences(const std::vector<MeasuredIncidence>& measured,
                                                  const std::vector<std::vector<LoneSample>>& lone,
                                                  const std::vector<ReadRecord>& records, MeasuredSide side, bool turned);

// Adds what the fitted incidences (by position) show to their verdicts.
void JudgeFittedIncidences(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records,
                           std::vector<IncidenceVerdict>& verdicts);

}  // namespace tqln::tool
