// The fit check: the lobe fills what the data lack, so what it supplies is
// only as good as the fit. A degenerate fit (parameters no sample pins
// down: FitTrust's limits) that supplies more than kDegenerateShare of the
// light, or a fit that misses the samples (robustly: a lone sample far off
// is not the model's fault) by more than kFitNoise times their own noise
// (what no fit can beat) while it supplies more than kMissedShare, leaves
// the set resting on a guess. A sound fit may supply any share: the
// samples pin it.
#pragma once

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

constexpr double kDegenerateShare = 0.05;
constexpr double kFitNoise = 3.0;
constexpr double kMissedShare = 0.10;
// A fit closer to the samples than this in ln BSDF describes them whatever
// their noise: noise-free data can be beaten by no model.
constexpr double kCloseFit = 0.05;

// Adds to `verdict` what the incidence's fit can be trusted for.
void JudgeFit(const IncidenceFunction& f, IncidenceVerdict& verdict);

}  // namespace tqln::tool
