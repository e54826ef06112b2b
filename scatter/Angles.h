// Angle constants. The tables and the incidence are in degrees, the
// trigonometric functions take radians.
#pragma once

namespace tqln {

// pi as 4 * atan(1) computes it (atan(1) is exactly pi/4 rounded, so the
// product is the double nearest pi); each factor is one division.
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

}  // namespace tqln
