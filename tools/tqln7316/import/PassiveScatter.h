// A passive surface scatters no more light than falls on it: a measured
// TIS above 1 says the values are not BSDF in 1/sr (cosine-weighted values
// read as BSDF, percent, another unit), and a set built from them would
// hand the host a scatter fraction it can't use.
#pragma once

#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// The largest TIS taken. Energy allows 1 at most; the brightest diffusers
// measure 0.99, and a calibration a few per cent off, noise and the fit's
// extrapolation over what is not measured may lift that a little past 1.
// The mistakes this guards against (percent, a cosine or pi too many, a
// wrong unit) miss by factors, not per cent.
constexpr double kMaxPassiveTis = 1.1;

// Throws InputError for the first incidence whose measured TIS exceeds
// kMaxPassiveTis, naming the likely causes; where the file's value column
// names BSDF times a cosine but was read as a BSDF, it says to read it as a
// DSF. `records` are the files' records, found by file name.
void RefuseTisAboveOne(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records);

}  // namespace tqln::tool
