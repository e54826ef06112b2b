// Drawing the scattered direction from one table: a polar scatter angle from
// the table's quantile row, an azimuth from the grid row of that angle, and
// the tilt of the incoming direction by them.
#pragma once

#include <cmath>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"
#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"
#include "scatter/ScatterObserver.h"
#include "tables/ScatterTable.h"

namespace tqln {

// sin(pi/180 * 25): the bound on s2 below which S = sqrt(1 - s2) is taken.
constexpr double kConeLimit = 0.42261826174069944;
// Repeats for t2 > 1 stop once the attempt counter passes this.
constexpr int kMaxAttemptCounter = 1000;
// Restarts a call may make; the next one ends the call with -1.
constexpr int kMaxRestarts = 1000;

// Polar scatter angle in degrees for E = 100 * u_p, E in (0, 100].
inline double PolarScatterAngle(const PolarRow& p, double e) {
  // E is positive, where truncation is the floor.
  const double lower = static_cast<double>(static_cast<int>(e));
  if (lower == 0) {
    // The first percent is spread evenly over solid angle in the cone of
    // half-angle p[1]: 1 - cos(theta) grows linearly with E.
    const double f = std::sin((kRadiansPerDegree * p[1]) * 0.5);
    return 2 * std::asin(std::sqrt((e * f) * f)) / kRadiansPerDegree;
  }
  // A whole E (only E = 100, the generator's top value) takes the entry
  // itself: the interpolation weights would both be 0 there.
  if (e == lower) return p[static_cast<int>(lower)];
  // Otherwise the ceiling is the next whole number.
  const double upper = lower + 1;
  return (e - lower) * p[static_cast<int>(upper)] + (upper - e) * p[static_cast<int>(lower)];
}

// Azimuth grid row for theta, or -1 when theta can't have one: NaN, infinite
// or negative. Angles of 51 degrees or more have no row of their own and use
// the last.
inline int AzimuthRowFor(double theta) {
  if (!std::isfinite(theta)) return -1;
  // floor(theta) < 0 exactly when theta < 0 (-0.0 has row 0), and
  // floor(theta) >= 50 exactly when theta >= 50; in between, truncation is
  // the floor. Compared on theta itself, no floor is needed.
  if (theta < 0) return -1;
  if (theta >= kLastAzimuthRow) return kLastAzimuthRow;
  return static_cast<int>(theta);
}

// Azimuth in degrees from one grid row for D = 360 * u_az, D in (0, 360].
inline double AzimuthAngle(const float (&row)[kAzimuthColumnCount], double d) {
  // D is positive, where truncation is the floor.
  const int lo = static_cast<int>(d);
  const double lower = lo;
  // A whole D (only D = 360) takes the column itself.
  if (d == lower) return row[lo];
  // Otherwise the ceiling is the next whole number. Summed from +0.0 so that
  // a result of -0.0 can't arise from the first term.
  const double upper = lower + 1;
  const int hi = lo + 1;
  return (static_cast<double>(row[lo]) * (upper - d) + 0.0) + static_cast<double>(row[hi]) * (d - lower);
}

// cos(theta) for a candidate beyond the cone limit. Kept out of line: inline,
// the compiler would fuse it with the sin(theta) that every attempt needs into
// one sincos, and pay for the cosine on every attempt rather than on the rare
// one that uses it. The runtime's sincos computes each part as sin and cos
// do, so the bits are the same either way.
[[gnu::noinline, gnu::cold]] inline double ConeLimitCosine(double thetaR) { return std::cos(thetaR); }

// Runs attempts until a candidate is accepted and writes it to `out`. False
// when the call runs out of restarts; `out` is then untouched.
template <class Observer>
bool SampleScatterDirection(const ScatterTable& table, const Incidence& incidence, const RayFrame& ray,
                            HostRandom& random, double (&out)[3], Observer& observer) {
  int restarts = 0;
  int counter = 0;
  AttemptSteps steps{};
  auto report = [&](AttemptOutcome outcome) {
    if constexpr (Observer::kEnabled) {
      steps.restarts = restarts;
      steps.counter = counter;
      steps.outcome = outcome;
      observer.OnAttempt(steps);
      steps = AttemptSteps{};
      steps.azimuthValue = steps.polarValue = -1;
    }
  };
  // A restart resets the attempt counter; false once the bound is reached.
  auto restart = [&](AttemptOutcome why) {
    report(why);
    counter = 0;
    if (restarts == kMaxRestarts) {
      if constexpr (Observer::kEnabled) observer.OnOutOfRestarts(restarts);
      return false;
    }
    ++restarts;
    return true;
  };
  if constexpr (Observer::kEnabled) steps.azimuthValue = steps.polarValue = -1;

  for (;;) {
    // The azimuth draw always comes first; a 0 on either draw restarts.
    const int azimuthValue = random.Next();
    if constexpr (Observer::kEnabled) steps.azimuthValue = azimuthValue;
    if (azimuthValue == 0) {
      if (!restart(AttemptOutcome::kZeroAzimuthDraw)) return false;
      continue;
    }
    const int polarValue = random.Next();
    if constexpr (Observer::kEnabled) steps.polarValue = polarValue;
    if (polarValue == 0) {
      if (!restart(AttemptOutcome::kZeroPolarDraw)) return false;
      continue;
    }
    const double uAz = UnitDraw(azimuthValue);
    const double uP = UnitDraw(polarValue);

    const double e = 100 * uP;
    const double theta = PolarScatterAngle(table.polar, e);
    const int row = AzimuthRowFor(theta);
    if constexpr (Observer::kEnabled) {
      steps.uAz = uAz;
      steps.uP = uP;
      steps.e = e;
      steps.theta = theta;
      steps.row = row;
    }
    if (row < 0) {
      if (!restart(AttemptOutcome::kBadPolarAngle)) return false;
      continue;
    }

    const double d = 360 * uAz;
    const double phi = AzimuthAngle(table.azimuth[row], d);
    const double thetaR = theta * kRadiansPerDegree;
    const double phiR = phi * kRadiansPerDegree;

    // Transverse parts along u1 and u2; the sign factors mirror the table's
    // azimuth back into the quadrant of the incidence.
    const double sinTheta = std::sin(thetaR);
    const double a = -(std::cos(phiR) * (sinTheta * incidence.sl));
    const double b = std::sin(phiR) * (sinTheta * incidence.sm);
    const double s2 = b * b + a * a;
    // Up to the cone limit S is taken from s2 as the tilt has always been
    // made. Beyond it, sqrt(1 - s2) would fold back-scatter forward, so S is
    // the cosine of the drawn angle and the direction follows the table.
    const bool beyondConeLimit = !(s2 <= kConeLimit);
    const double s = beyondConeLimit ? ConeLimitCosine(thetaR) : std::sqrt(1 - s2);

    // S*k + a*u1 + b*u2, with u1 = (n, 0, -l)/g and u2 = (-l*m, g*g, -m*n)/g.
    const double x = (a * ray.n - b * ray.ml) * ray.inverseG + s * ray.l;
    const double y = b * ray.g + s * ray.m;
    const double z = s * ray.n - ((b * ray.n) * ray.m + a * ray.l) * ray.inverseG;
    const double t2 = y * y + x * x;
    ++counter;
    if constexpr (Observer::kEnabled) {
      steps.d = d;
      steps.phi = phi;
      steps.a = a;
      steps.b = b;
      steps.s2 = s2;
      steps.s = s;
      steps.beyondConeLimit = beyondConeLimit;
      steps.x = x;
      steps.y = y;
      steps.z = z;
      steps.t2 = t2;
    }
    // Only a non-unit incoming direction gives t2 > 1; such candidates are
    // drawn again until the counter passes its bound, then taken as they are.
    if (counter <= kMaxAttemptCounter && t2 > 1) {
      report(AttemptOutcome::kTransverseTooLarge);
      continue;
    }

    const double side = y * ray.ny + x * ray.nx + z * ray.nz;
    if constexpr (Observer::kEnabled) steps.side = side;
    // A NaN or infinite candidate is never handed to the host.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(side))) {
      if (!restart(AttemptOutcome::kNotFinite)) return false;
      continue;
    }
    // A side product of exactly 0 is accepted.
    if (side < 0) {
      if (!restart(AttemptOutcome::kWrongSide)) return false;
      continue;
    }
    report(AttemptOutcome::kAccepted);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return true;
  }
}

}  // namespace tqln
