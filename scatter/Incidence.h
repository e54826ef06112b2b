// Classification of the incoming direction against the incidence grid.
#pragma once

#include <cmath>

#include "scatter/Angles.h"

namespace tqln {

// Below this polar angle (degrees) the ray counts as normal incidence and its
// azimuth is not looked at.
constexpr double kNormalIncidenceLimit = 0.001;

struct Incidence {
  double polar;    // P: degrees from +z, 0 to 180 (NaN for n outside [-1, 1])
  double azimuth;  // A: folded into the first quadrant, 0 to 90 degrees
  double sl;       // -1 when l < 0, else +1
  double sm;       // -1 when m < 0, else +1
};

inline Incidence ClassifyIncidence(double l, double m, double n) {
  const double polar = std::acos(n) * kDegreesPerRadian;
  if (polar < kNormalIncidenceLimit) return Incidence{0.0, 0.0, 1.0, 1.0};
  // A zero of either sign counts as positive; NaN counts as positive too.
  const double sl = l < 0 ? -1.0 : 1.0;
  const double sm = m < 0 ? -1.0 : 1.0;
  const double azimuth = std::atan2(std::fabs(m), std::fabs(l)) * kDegreesPerRadian;
  return Incidence{polar, azimuth, sl, sm};
}

}  // namespace tqln
