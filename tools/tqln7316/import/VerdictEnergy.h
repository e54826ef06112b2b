// The energy check: what the values say of the quantity they hold. A
// passive surface scatters at most what it receives, so a TIS above
// kMaxPassiveTis is no BSDF in 1/sr; the readings that would give a
// plausible one are named (a reflectance factor, pi times it; percent;
// a BSDF read as BSDF times cos theta_s), never the one the user gave.
// Values that fall as cos theta_s toward grazing, which no lobe does and the
// lobe fits only once they are divided by it, are BSDF times cos theta_s
// read as BSDF (and the reverse). And a surface's TIS changes slowly with
// incidence: one that jumps between neighbouring incidences tells of a file
// in another unit or scale.
#pragma once

#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

// The largest TIS taken. Energy allows 1 at most; the brightest diffusers
// measure 0.99, and a calibration a few per cent off, noise and the fit's
// extrapolation over what is not measured may lift that a little past 1.
// The mistakes this guards against (percent, pi or a cosine too many, a
// wrong unit) miss by factors, not per cent.
constexpr double kMaxPassiveTis = 1.1;
// The values read otherwise fit the lobe this many times better than as
// read, and as read miss it by this many times their noise: the cosine is
// the values', not the surface's.
constexpr double kReadingGain = 2.0;
constexpr double kReadingNoise = 3.0;
// Neighbouring incidences' TIS differ by less than this factor: a
// surface's scatter fraction changes as the cosine of the incidence does,
// a few per cent from one to the next.
constexpr double kTisStep = 3.0;

// Adds to each incidence's verdict (by position) what its energy says; the
// records (may be empty) say how each file's values were read.
void JudgeEnergy(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records,
                 std::vector<IncidenceVerdict>& verdicts);

}  // namespace tqln::tool
