// Stand-in, until the shared exact distribution of a polar row lands: the
// scatter angle of each of the 32,767 equally likely non-zero polar draws,
// worked out by the library's own PolarScatterAngle. Replace by that shared
// function; nothing else here should survive the swap.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "scatter/HostRandom.h"
#include "scatter/SampleScatterDirection.h"

namespace tqln::tool {

// theta in degrees of generator values 1 to 32767, in that order (a NaN or
// negative one is what the sampler would redraw).
inline std::vector<double> PolarDrawAngles(const PolarRow& p) {
  std::vector<double> angles(kRandMax);
  for (int v = 1; v <= kRandMax; ++v) angles[static_cast<std::size_t>(v - 1)] = PolarScatterAngle(p, kPolarDrawSpan * UnitDraw(v));
  return angles;
}

}  // namespace tqln::tool

namespace tqln::tool {

// The draws the sampler keeps (it redraws NaN and negative angles), sorted.
inline std::vector<double> KeptPolarDraws(const PolarRow& p) {
  std::vector<double> kept;
  for (const double theta : PolarDrawAngles(p)) {
    if (AzimuthRowFor(theta) >= 0) kept.push_back(theta);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Share of the kept draws at or below theta.
inline double PolarDrawCdf(const std::vector<double>& kept, double theta) {
  if (kept.empty()) return 0.0;
  return static_cast<double>(std::upper_bound(kept.begin(), kept.end(), theta) - kept.begin()) /
         static_cast<double>(kept.size());
}

inline double PolarDrawMean(const std::vector<double>& kept) {
  double sum = 0;
  for (const double t : kept) sum += t;
  return kept.empty() ? 0.0 : sum / static_cast<double>(kept.size());
}

inline double PolarDrawRms(const std::vector<double>& kept) {
  double sum = 0;
  for (const double t : kept) sum += t * t;
  return kept.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(kept.size()));
}

}  // namespace tqln::tool
