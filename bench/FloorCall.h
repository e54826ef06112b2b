// The floor of one accepted scatter call: exactly the library calls that the
// call cannot avoid (one acos, one atan2, the sine of the polar scatter angle
// and the sine and cosine of the azimuth, the square roots of the frame and
// of the cosine S, the floors), three generator draws and the final stores,
// tied together by the few products and sums that carry each result into the
// next. The cosine of the polar angle is left out: an accepted call inside
// the cone limit never needs it (with it, the floor costs about 3 ns more).
// No table is read and nothing is checked; the call's cost above this is its
// overhead.
#pragma once

#include <cmath>
#include <cstdint>

#include "plugin/DataBlock.h"
#include "scatter/Angles.h"
#include "scatter/HostRandom.h"

namespace tqln::bench {

// Degrees of polar scatter angle per percent of the draw: the bench tables'
// range, so that the sines and cosines see arguments of the same size.
constexpr double kFloorThetaPerPercent = 0.3;

inline void FloorCall(double* block) {
  HostRandom random;
  random.Seed(static_cast<std::uint32_t>(static_cast<std::int64_t>(block[kSlotSeed])));
  const double l = block[kSlotDirectionX];
  const double m = block[kSlotDirectionY];
  const double n = block[kSlotDirectionZ];
  const double g = std::sqrt(n * n + l * l);
  const double inverseG = 1 / g;

  // Incidence and the node of its cell; the cell picks a scale in place of a table.
  const double polar = std::acos(n) * kDegreesPerRadian;
  const double azimuth = std::atan2(std::fabs(m), std::fabs(l)) * kDegreesPerRadian;
  const double cell = std::floor(polar / 5) + std::floor(azimuth / 15);
  const double choice = UnitDraw(random.Next());
  const double scale = 1 + 1e-3 * (cell + choice);

  // Polar angle and azimuth, each from the floor of its scaled draw.
  const double e = 100 * UnitDraw(random.Next());
  const double lowerE = std::floor(e);
  const double theta = scale * kFloorThetaPerPercent * (lowerE + (e - lowerE));
  const double d = 360 * UnitDraw(random.Next());
  const double lowerD = std::floor(d);
  const double phi = (lowerD + (d - lowerD)) + 1e-3 * std::floor(theta);

  const double thetaR = theta * kRadiansPerDegree;
  const double phiR = phi * kRadiansPerDegree;
  const double sinTheta = std::sin(thetaR);
  const double sl = l < 0 ? -1.0 : 1.0;
  const double sm = m < 0 ? -1.0 : 1.0;
  const double a = -(std::cos(phiR) * (sinTheta * sl));
  const double b = std::sin(phiR) * (sinTheta * sm);
  const double s = std::sqrt(1 - (b * b + a * a));

  block[kSlotDirectionX] = (a * n - b * (m * l)) * inverseG + s * l;
  block[kSlotDirectionY] = b * g + s * m;
  block[kSlotDirectionZ] = s * n - ((b * n) * m + a * l) * inverseG;
}

}  // namespace tqln::bench
