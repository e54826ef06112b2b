// How far an incidence's figures can be trusted: the sampling near the
// specular peak against the width of the fitted lobe, the scatter fraction
// with the samples bridged linearly and logarithmically (a lobe the grid
// does not resolve makes the two part), and a fit that went degenerate,
// with parameters that no sample pins down.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

struct IncidenceFunction;

// The spacing of the measurement's grid at the specular direction, degrees:
// between theta_s rows, and between phi_s columns times sin theta_s (the
// step across). 0 where the samples give no spacing.
struct PeakSampling {
  double thetaStepDeg = 0;
  double acrossStepDeg = 0;
};

// Taken from the samples' own angles, about the specular direction of the
// incidence (its straight-through direction with `transmit`).
PeakSampling SamplingAtPeak(const MeasuredIncidence& measured, bool transmit);

// The full width at half height of the fitted lobe above its floor, degrees
// (from its half-height distance in direction cosines); 0 without a lobe.
double LobeWidthDeg(const ModelParameters& model);

// The scatter fractions of two bridgings differing by more than this share
// of the set's are worth a warning: the set's TIS then rests on how the gaps
// between samples are bridged, not on the samples.
constexpr double kBridgingSpread = 0.05;

// Whether the incidence's bridged TIS differ by more than kBridgingSpread.
bool BridgingDiffers(const IncidenceFunction& f);

// How far the two bridgings lie apart, as a share of the set's TIS; NaN
// where the samples were not bridged both ways.
double BridgingSpread(const IncidenceFunction& f);

// The grid's steps at the peak against the lobe's width, in a phrase: "the
// samples step 1 degrees in theta_s and 1.5 across at the peak, the lobe is
// 0.8 degrees wide at half height".
std::string SamplingPhrase(const IncidenceFunction& f);

// The fit's shoulder lies this many times inside the nearest sample, or
// beyond the farthest, for no sample to pin it.
constexpr double kShoulderMargin = 3.0;
// Magnitudes no surface's lobe has: a peak BSDF above kAbsurdPeak /sr (a
// mirror's specular beam spread over 1e-8 sr), a shoulder narrower than
// kAbsurdShoulder in direction cosines (a tenth of a microradian), a far
// slope steeper than kAbsurdSlope.
constexpr double kAbsurdPeak = 1e8;
constexpr double kAbsurdShoulder = 1e-7;
constexpr double kAbsurdSlope = 20;

// Why the fit is degenerate, a phrase a reason; empty when it is not.
std::vector<std::string> DegenerateFitReasons(const IncidenceFunction& f);

class MeasuredSurface;

// What an incidence's figures should not be trusted for, a sentence each
// (without a final stop): a TIS that rests on how the gaps are bridged,
// data that are not mirror symmetric about the plane of incidence where the
// tables take them to be. (A degenerate fit is the verdict's to weigh.)
std::vector<std::string> IncidenceWarnings(const IncidenceFunction& f, const MeasuredSurface& surface);

}  // namespace tqln::tool
