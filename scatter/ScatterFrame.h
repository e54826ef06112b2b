// The frame of the tilt around the incoming direction k = (l, m, n):
// u1 = (n, 0, -l)/g and u2 = (-l*m, g*g, -m*n)/g with g = sqrt(n*n + l*l).
// The sampler tilts with it; the tools read directions back in it and
// evaluate their models in it, so that every side uses one set of
// conventions, and a fault in any of it shows on all of them.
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

// The frame as three unit vectors, for the tools: they take directions
// apart along them and evaluate scatter models in them, in the order of
// operations the tables they have built come from. The sampler's tilt is
// the same frame with 1/g taken out of u1 and u2; the two agree to the last
// bits, which the frame's own test checks.
struct FrameAxes {
  Direction k, u1, u2;
};

inline FrameAxes AxesOf(const RayFrame& ray) {
  FrameAxes f;
  f.k = Direction{ray.l, ray.m, ray.n};
  f.u1 = Direction{ray.n / ray.g, 0, -ray.l / ray.g};
  f.u2 = Direction{-ray.l * ray.m / ray.g, ray.g, -ray.m * ray.n / ray.g};
  return f;
}

// s*k + a*u1 + b*u2, summed in that order along each axis: the direction of
// parts a and b across k and s along it.
inline Direction InFrame(const FrameAxes& f, double a, double b, double s) {
  return Direction{s * f.k.x + a * f.u1.x + b * f.u2.x, s * f.k.y + a * f.u1.y + b * f.u2.y,
                   s * f.k.z + a * f.u1.z + b * f.u2.z};
}

// The parts of a direction along u1 and u2: the inverse of the tilt's
// transverse parts.
inline void TransverseParts(const FrameAxes& f, const Direction& d, double& a, double& b) {
  a = d.x * f.u1.x + d.y * f.u1.y + d.z * f.u1.z;
  b = d.x * f.u2.x + d.y * f.u2.y + d.z * f.u2.z;
}

// Angle in degrees between two unit vectors, from the length of their cross
// product and their dot product: accurate near 0, where an arccosine is not.
inline double AngleBetween(const Direction& a, const Direction& b) {
  const double cx = a.y * b.z - a.z * b.y;
  const double cy = a.z * b.x - a.x * b.z;
  const double cz = a.x * b.y - a.y * b.x;
  const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kDegreesPerRadian;
}

// Azimuths this close below a whole turn are the direction of 0: values
// read back from a direction carry rounding of about 1e-13 degrees, and one
// just below 0 must not come back as nearly 360.
constexpr double kWholeTurnSnap = 1e-9;

// An azimuth of -360 to 360 degrees on the turn from 0 to 360.
inline double OnTurn(double phi) {
  if (phi < 0) phi += 360;
  return phi >= 360 - kWholeTurnSnap ? 0.0 : phi;
}

// The azimuth in degrees, 0 to 360, that a table holds for the unit
// direction `d` at this incidence: with the angle from k, the angles a
// table must hold for the sampler to tilt k into `d` (S = cos theta). The
// inverse of a = -(cos phi sin theta sl) and b = sin phi sin theta sm,
// whose sign factors mirror the table's first quadrant into the
// incidence's. Along k the azimuth means nothing.
inline double TableAzimuthOf(const FrameAxes& f, const Incidence& incidence, const Direction& d) {
  double a = 0, b = 0;
  TransverseParts(f, d, a, b);
  return OnTurn(std::atan2(b * incidence.sm, -(a * incidence.sl)) * kDegreesPerRadian);
}

}  // namespace tqln
