// Drawing the scattered direction from one table: a polar scatter angle from
// the table's quantile row, an azimuth from the grid row of that angle, and
// the tilt of the incoming direction by them.
#pragma once

#include <cmath>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"
#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"
#include "scatter/ScatterFrame.h"
#include "scatter/ScatterObserver.h"
#include "tables/ScatterTable.h"

namespace tqln {

// sin(pi/180 * 25): the bound on s2 below which S = sqrt(1 - s2) is taken.
constexpr double kConeLimit = 0.42261826174069944;

// The scatter angle in degrees at which s2 passes the cone limit, about
// 40.55: up to it a candidate is tilted with sqrt(1 - s2), beyond it with
// the cosine of the drawn angle. For the tools' messages; the sampler
// compares s2 itself.
inline double ConeLimitAngle() { return std::asin(std::sqrt(kConeLimit)) * kDegreesPerRadian; }
// Repeats for t2 > 1 stop once the attempt counter passes this.
constexpr int kMaxAttemptCounter = 1000;
// Restarts a call may make; the next one ends the call with -1. A normal
// against the ray fails every candidate, so without a bound it never would.
constexpr int kMaxRestarts = 1000;

// A unit draw spans a lookup's whole index range: E = 100 u_p runs from 0 to
// the last entry of the polar row, D = 360 u_az to the last column of a grid
// row. Whole ints, converted exactly to the double that multiplies the draw.
constexpr int kPolarDrawSpan = kPolarQuantileCount - 1;    // 100
constexpr int kAzimuthDrawSpan = kAzimuthColumnCount - 1;  // 360

// Polar scatter angle in degrees for E = kPolarDrawSpan * u_p, E in (0, 100].
inline double PolarScatterAngle(const PolarRow& p, double e) {
  // E is positive, where truncation is the floor.
  const double lower = static_cast<double>(static_cast<int>(e));
  if (lower == 0) {
    // The first percent is spread evenly over solid angle in the cone of
    // half-angle p[1]: 1 - cos(theta) grows linearly with E.
    const double f = std::sin((kRadiansPerDegree * p[1]) * 0.5);
    return 2 * std::asin(std::sqrt((e * f) * f)) / kRadiansPerDegree;
  }
  // A whole E (only E = 100, from the generator's top value) takes the entry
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

// Azimuth in degrees from one grid row for D = kAzimuthDrawSpan * u_az, D in
// (0, 360].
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

// Whether the incoming direction can give any finite candidate at all. The
// tilt multiplies by g in y, by 1/g in x and z, and by m in y with an S that
// is never 0 (at least cos 40.55 degrees within the cone limit; beyond it the
// cosine of a finite angle, which no double makes exactly 0). If g, 1/g or m
// is infinite or NaN, every candidate has an infinite or NaN part and none
// can be accepted. l and n enter through g: l = 1e200 overflows it, l = n = 0
// makes 1/g infinite.
inline bool CanGiveFiniteCandidate(const RayFrame& ray) {
  return std::isfinite(ray.g) && std::isfinite(ray.inverseG) && std::isfinite(ray.m);
}

// The candidate of scatter angle theta and azimuth phi (degrees): the tilt
// of the incoming direction by them, with every value it works out written
// to `step` (a, b, s2, beyondConeLimit, s, x, y, z, t2). An attempt calls it
// with its drawn angles; the companion tool calls it for chosen ones, to know
// exactly which draws the side test refuses.
inline void TiltCandidate(double theta, double phi, const Incidence& incidence, const RayFrame& ray,
                          AttemptSteps& step) {
  // Convert to radians.
  const double thetaR = theta * kRadiansPerDegree;
  const double phiR = phi * kRadiansPerDegree;

  // Transverse parts along u1 and u2; the sign factors mirror the table's
  // azimuth, drawn for the first quadrant, into the quadrant of the incidence.
  const double sinTheta = std::sin(thetaR);
  step.a = -(std::cos(phiR) * (sinTheta * incidence.sl));
  step.b = std::sin(phiR) * (sinTheta * incidence.sm);
  step.s2 = step.b * step.b + step.a * step.a;

  // Tilt. Within the cone limit S = sqrt(1 - s2), the cosine that makes the
  // candidate a unit vector with the a and b just formed. Beyond it
  // sqrt(1 - s2) would fold back-scatter forward, so S is the cosine of the
  // drawn angle and the direction follows the table.
  step.beyondConeLimit = !(step.s2 <= kConeLimit);
  step.s = step.beyondConeLimit ? ConeLimitCosine(thetaR) : std::sqrt(1 - step.s2);
  const Direction tilted = TiltDirection(ray, step.a, step.b, step.s);
  step.x = tilted.x;
  step.y = tilted.y;
  step.z = tilted.z;
  step.t2 = step.y * step.y + step.x * step.x;
}

// The side product of a candidate with the surface normal: below 0 the
// candidate leaves on the far side.
inline double SideProduct(const AttemptSteps& step, const RayFrame& ray) {
  return step.y * ray.ny + step.x * ray.nx + step.z * ray.nz;
}

// The tests of a tilted candidate, in the order an attempt makes them; the
// side product goes into `step`. `mayDrawAgain` says whether the attempt
// counter still allows a candidate with t2 > 1 to be drawn again.
inline AttemptOutcome JudgeCandidate(AttemptSteps& step, const RayFrame& ray, bool mayDrawAgain) {
  // Only a non-unit incoming direction gives t2 > 1; such candidates are
  // drawn again until the counter passes its bound, then taken as they are.
  if (mayDrawAgain && step.t2 > 1) return AttemptOutcome::kTransverseTooLarge;

  // Side test. A NaN or infinite candidate is never handed to the host; a
  // side product of exactly 0 is accepted.
  step.side = SideProduct(step, ray);
  if (!(std::isfinite(step.x) && std::isfinite(step.y) && std::isfinite(step.z) && std::isfinite(step.side))) {
    return AttemptOutcome::kNotFinite;
  }
  if (step.side < 0) return AttemptOutcome::kWrongSide;
  return AttemptOutcome::kAccepted;
}

// One attempt: its two draws, the scatter angle and the azimuth from the
// table, the tilt of the incoming direction by them, and the tests of the
// candidate. Every value it works out goes into `step`, which is the record
// an observer is shown as well; in the plug-in it is a local that the
// compiler keeps in registers, unread fields dropped. The attempt counter
// belongs to the caller, which resets it on a restart.
inline AttemptOutcome Attempt(const ScatterTable& table, const Incidence& incidence, const RayFrame& ray,
                              HostRandom& random, int& counter, AttemptSteps& step) {
  // Azimuth draw, then polar draw: the order decides which generator value
  // becomes which angle. A draw of 0 is never used.
  step.azimuthValue = random.Next();
  if (step.azimuthValue == 0) return AttemptOutcome::kZeroAzimuthDraw;
  step.polarValue = random.Next();
  if (step.polarValue == 0) return AttemptOutcome::kZeroPolarDraw;
  step.uAz = UnitDraw(step.azimuthValue);
  step.uP = UnitDraw(step.polarValue);

  // Polar angle from the quantile row, and the grid row it selects.
  step.e = kPolarDrawSpan * step.uP;
  step.theta = PolarScatterAngle(table.polar, step.e);
  step.row = AzimuthRowFor(step.theta);
  if (step.row < 0) return AttemptOutcome::kBadPolarAngle;

  // Azimuth from that row.
  step.d = kAzimuthDrawSpan * step.uAz;
  step.phi = AzimuthAngle(table.azimuth[step.row], step.d);

  TiltCandidate(step.theta, step.phi, incidence, ray, step);

  ++counter;
  return JudgeCandidate(step, ray, counter <= kMaxAttemptCounter);
}

// Runs attempts until a candidate is accepted and writes it to `out`. False
// when the call runs out of restarts, or has no finite candidate to find;
// `out` is then untouched.
template <class Observer>
bool SampleScatterDirection(const ScatterTable& table, const Incidence& incidence, const RayFrame& ray,
                            HostRandom& random, double (&out)[3], Observer& observer) {
  // A ray that can give no finite candidate ends here at once. Its call
  // would end in -1 anyway, after up to a million attempts: all the restarts,
  // and an infinite t2 draws each candidate again a thousand times before it
  // fails. The test sits here rather than in the frame: the first call that
  // passes the surface check loads the set whatever its ray, and by now it has.
  // An observer is shown a table chosen and then no attempt at all.
  if (!CanGiveFiniteCandidate(ray)) return false;
  int restarts = 0;
  int counter = 0;
  for (;;) {
    AttemptSteps step{};
    const AttemptOutcome outcome = Attempt(table, incidence, ray, random, counter, step);
    if constexpr (Observer::kEnabled) {
      step.restarts = restarts;
      step.counter = counter;
      step.outcome = outcome;
      observer.OnAttempt(step);
    }
    if (outcome == AttemptOutcome::kAccepted) {
      // Only the accepted candidate is written: a rejected one would be
      // replaced by a later attempt, or, once the restarts run out, would
      // have to be taken back.
      out[0] = step.x;
      out[1] = step.y;
      out[2] = step.z;
      return true;
    }
    // t2 > 1 draws again with the counter kept; everything else restarts.
    if (outcome == AttemptOutcome::kTransverseTooLarge) continue;
    counter = 0;
    if (restarts == kMaxRestarts) {
      if constexpr (Observer::kEnabled) observer.OnOutOfRestarts(restarts);
      return false;
    }
    ++restarts;
  }
}

}  // namespace tqln
