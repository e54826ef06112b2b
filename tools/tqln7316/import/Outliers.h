// Samples that stand alone: a value orders of magnitude above every one of
// its nearest measured neighbours. Most are no measurement (a glitch, a
// line with a missing decimal point, a 1e30 written for "no data"); some are
// a real peak narrower than the grid, a diffraction order, which the
// grating equation places at one offset from the specular direction in
// direction cosines at every incidence (and its opposite order at minus
// that offset). A real BSDF changes that fast between neighbouring samples
// also at the specular peak, whose neighbourhood is not judged. What no peak
// explains is a reason to doubt the measurement, or with the option left
// out and counted; an explained one is kept and named.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// A sample stands alone this many times above the largest of its
// kOutlierNeighbours nearest samples. Noise, lobes and instrument floors
// change a BSDF by far less between neighbouring samples; a glitch is
// typically many orders above.
constexpr double kOutlierRatio = 1e3;
constexpr int kOutlierNeighbours = 4;
// Within this angle of the specular direction (or the straight-through
// direction, or either's mirror at phi_i) a peak may rise that fast: no
// sample there is judged.
constexpr double kOutlierPeakZoneDeg = 2.0;
// Two lone samples are one diffraction order when their offsets from the
// specular direction agree within this many times the larger of their
// distances to their nearest samples: the grid places each order's sample
// within a step of it.
constexpr double kOrderSteps = 2.0;

// The reason under which dropped outliers are counted as skipped.
extern const char* const kOutlierSkipReason;

// A sample that stands alone, and what explains it ("" when nothing does).
struct LoneSample {
  std::size_t index = 0;  // in its incidence's samples
  double ratio = 0;       // its value over the largest of its nearest samples
  std::string explained;  // "a diffraction order: ..."
};

// The lone samples of each incidence, in the order of `measured`.
std::vector<std::vector<LoneSample>> FindLoneSamples(const std::vector<MeasuredIncidence>& measured);

struct OutlierCount {
  long long count = 0;
  // The first, in the order of the incidences and their samples.
  std::string file;
  long long line = 0;
  double thetaS = 0, phiS = 0, bsdf = 0;
};

// The lone samples nothing explains removed from their incidences and
// counted among the skipped; `lone` keeps the others, their indices into
// the samples that remain.
OutlierCount DropOutliers(std::vector<MeasuredIncidence>& measured, std::vector<std::vector<LoneSample>>& lone);

// The sentence that says what was dropped; "" when nothing was.
std::string DescribeDropped(const OutlierCount& dropped);

}  // namespace tqln::tool
