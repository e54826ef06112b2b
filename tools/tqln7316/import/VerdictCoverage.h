// The coverage check: which part of the hemisphere the data give, which
// their mirror image about the plane of incidence gives (the symmetry the
// tables assume, so that a measurement of one mirror half serves both), and
// what is left to the fit, said where the mirror image serves. What the fit
// then supplies is the fit check's to weigh (VerdictFit.h): a fit the
// samples pin down may supply any share.
#pragma once

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

// A mirror image that gives less than this share of the disc is the edge of
// the data's own triangles, not a half of the hemisphere.
constexpr double kMirrorWorthSaying = 0.005;

// Adds to `verdict` what the incidence covers.
void JudgeCoverage(const IncidenceFunction& f, IncidenceVerdict& verdict);

}  // namespace tqln::tool
