// The frame of the tilt around the incoming direction k = (l, m, n):
// u1 = (n, 0, -l)/g and u2 = (-l*m, g*g, -m*n)/g with g = sqrt(n*n + l*l).
// The sampler tilts with it; the tools map measured directions back into it,
// so that both sides use one set of conventions.
#pragma once

#include <cmath>

#include "scatter/Angles.h"
#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"

namespace tqln {

// The quantities of the frame that the tilt needs, from the incoming
// direction and the surface normal as the call reads them.
inline RayFrame MakeRayFrame(double l, double m, double n, double nx, double ny, double nz) {
  RayFrame ray;
  ray.l = l;
  ray.m = m;
  ray.n = n;
  ray.nx = nx;
  ray.ny = ny;
  ray.nz = nz;
  ray.g = std::sqrt(ray.n * ray.n + ray.l * ray.l);
  ray.inverseG = 1 / ray.g;
  ray.ml = ray.m * ray.l;
  return ray;
}

struct Direction {
  double x, y, z;
};

// S*k + a*u1 + b*u2, in the order of operations the host platform's build
// uses (x and z through 1/g, y through g).
inline Direction TiltDirection(const RayFrame& ray, double a, double b, double s) {
  Direction d;
  d.x = (a * ray.n - b * ray.ml) * ray.inverseG + s * ray.l;
  d.y = b * ray.g + s * ray.m;
  d.z = s * ray.n - ((b * ray.n) * ray.m + a * ray.l) * ray.inverseG;
  return d;
}

// The parts of a direction along u1 and u2: the inverse of the tilt's
// transverse parts.
inline void TransverseParts(const RayFrame& ray, const Direction& d, double& a, double& b) {
  a = (d.x * ray.n - d.z * ray.l) * ray.inverseG;
  b = d.y * ray.g - (d.x * ray.ml + d.z * (ray.m * ray.n)) * ray.inverseG;
}

// Scatter angle and azimuth in degrees, as a table holds them.
struct ScatterAngles {
  double theta;  // from the incoming direction, 0 to 180
  double phi;    // 0 to 360, in the first-quadrant table's frame
};

// The angles a table must hold for the sampler to tilt k into the unit
// direction `d` at this incidence: the inverse of a = -(cos phi sin theta
// sl), b = sin phi sin theta sm and S = cos theta. Along k the azimuth is
// undefined and given as 0.
inline ScatterAngles ScatterAnglesOf(const RayFrame& ray, const Incidence& incidence, const Direction& d) {
  double a = 0, b = 0;
  TransverseParts(ray, d, a, b);
  const double along = d.x * ray.l + d.y * ray.m + d.z * ray.n;
  const double across = std::sqrt(a * a + b * b);
  ScatterAngles angles;
  angles.theta = std::atan2(across, along) * kDegreesPerRadian;
  // The sign factors undo the mirroring into the incidence's quadrant.
  if (across == 0) {
    angles.phi = 0;
    return angles;
  }
  double phi = std::atan2(b * incidence.sm, -(a * incidence.sl)) * kDegreesPerRadian;
  if (phi < 0) phi += 360;
  angles.phi = phi >= 360 ? 0.0 : phi;
  return angles;
}

}  // namespace tqln
