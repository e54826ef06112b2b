// Samples that can't be measurements: a value orders of magnitude above
// every one of its nearest measured neighbours (a glitch, a line with a
// missing decimal point, a 1e30 written for "no data"). A real BSDF changes
// that fast between neighbouring samples only at the specular peak, whose
// neighbourhood is therefore not judged. Such samples are refused, or with
// the option left out and counted.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// An outlier lies this many times above the largest of its kOutlierNeighbours
// nearest samples. Noise, lobes and instrument floors change a BSDF by far
// less between neighbouring samples; a glitch is typically many orders above.
constexpr double kOutlierRatio = 1e3;
constexpr int kOutlierNeighbours = 4;
// Within this angle of the specular direction (or the straight-through
// direction, or either's mirror at phi_i) a peak may rise that fast: no
// sample there is judged.
constexpr double kOutlierPeakZoneDeg = 2.0;

// The reason under which dropped outliers are counted as skipped.
extern const char* const kOutlierSkipReason;

struct OutlierCount {
  long long count = 0;
  // The first, in the order of the incidences and their samples.
  std::string file;
  long long line = 0;
  double thetaS = 0, phiS = 0, bsdf = 0;
};

// Finds the outliers of every incidence. With `drop` they are removed from
// the samples and counted among the skipped; without, the first is refused
// (InputError) with the count and the option that leaves them out.
OutlierCount RefuseOrDropOutliers(std::vector<MeasuredIncidence>& measured, bool drop);

// The sentence that says what was dropped; "" when nothing was.
std::string DescribeDropped(const OutlierCount& dropped);

}  // namespace tqln::tool
