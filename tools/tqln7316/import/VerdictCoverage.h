// The coverage check: which part of the hemisphere the data give, which
// their mirror image about the plane of incidence gives (the symmetry the
// tables assume, so that a measurement of one mirror half serves both), and
// what is left to the fit, said of every incidence; a set whose light the
// fit supplies more than kFitLight of is the fit's more than the
// measurement's.
#pragma once

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

constexpr double kFitLight = 0.5;

// Adds to `verdict` what the incidence covers.
void JudgeCoverage(const IncidenceFunction& f, IncidenceVerdict& verdict);

}  // namespace tqln::tool
