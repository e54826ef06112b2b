// What a measured incidence's samples say of themselves beside its fit:
// their noise, from the differences between neighbouring samples about the
// fit (repeated directions included), which no fit of any model can beat;
// and how well the lobe describes them as read against as they would read
// were they BSDF times cos theta_s (values falling as that cosine toward
// grazing), or a BSDF read as one. The verdict weighs the fit and the
// reading of the values by these.
#pragma once

#include <cmath>
#include <vector>

#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/import/LobeFit.h"

namespace tqln::tool {

struct EvidencePoint {
  Direction direction;  // host frame, toward the scatter: z is |cos theta_s|
  double rho = 0;       // from the specular direction, direction cosines
  double bsdf = 0;
};

// The readings are compared only where the samples reach this far from the
// normal: above it the cosine falls faster than any lobe.
constexpr double kEvidenceGrazingDeg = 70;
// The readings are fitted on this many of the samples, evenly by rho: the
// comparison needs the shape, not every sample.
constexpr std::size_t kEvidencePoints = 600;

struct SampleEvidence {
  // The rms scatter of ln BSDF about the fit from one sample to its
  // nearest, as the noise of one sample; NaN with fewer than kMinFitPoints.
  double noiseLog = NAN;
  // How far the fit misses the samples, robustly: 1.4826 times the median
  // of |ln BSDF - ln fit|, the rms of a normal misfit, which a lone sample
  // far off does not move; NaN with fewer than kMinFitPoints.
  double misfitLog = NAN;
  double grazingDeg = 0;  // the largest angle from the normal among the samples
  // The lobe's rms in ln BSDF on the same thinned samples: as read, times
  // cos theta_s, and over it; NaN where not compared or the lobe can't be
  // fitted.
  double rmsAsRead = NAN, rmsTimesCos = NAN, rmsOverCos = NAN;
};

SampleEvidence WeighSamples(const std::vector<EvidencePoint>& points, const LobeFitResult& fit, ModelKind kind);

}  // namespace tqln::tool
