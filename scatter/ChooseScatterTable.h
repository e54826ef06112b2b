// The random choice of one of the four tables around the incidence, each with
// the probability of its bilinear weight.
#pragma once

#include <array>
#include <cmath>

#include "scatter/HostRandom.h"
#include "scatter/Incidence.h"
#include "scatter/ScatterObserver.h"
#include "tables/TableNumber.h"

namespace tqln {

constexpr int kNoTable = -1;

// The four corners of an incidence's grid cell as offsets from its base
// number: the lower nodes, the upper azimuth node, the upper polar node, both
// upper nodes.
inline constexpr std::array<int, 4> kCornerOffsets = {0, 1, 100, 101};

// How often each corner is chosen over many calls, in the order of
// kCornerOffsets: the upper polar node with probability fp and the upper
// azimuth node with probability fa, independently (up to the 1/32767 steps
// of the draws they are compared with).
constexpr std::array<double, 4> CornerWeights(double fp, double fa) {
  return {(1 - fp) * (1 - fa), (1 - fp) * fa, fp * (1 - fa), fp * fa};
}

// A unit draw that is never 0: a draw of 0 is repeated at once.
inline double NonZeroUnitDraw(HostRandom& random, int& value, int& zeroRedraws) {
  value = random.Next();
  while (value == 0) {
    ++zeroRedraws;
    value = random.Next();
  }
  return UnitDraw(value);
}

// floor(x) for the node index of an angle. A classified incidence has small,
// non-negative angles, where truncation is the floor and is quicker than the
// general floor (the sign is copied, so that -0.0 stays -0.0 as it does under
// floor); any other value takes std::floor.
inline double NodeIndex(double x) {
  constexpr double kTruncationLimit = 2147483648.0;  // 2^31: below it the int conversion is exact
  if (x >= 0 && x < kTruncationLimit) return std::copysign(static_cast<double>(static_cast<int>(x)), x);
  return std::floor(x);
}

// Where an incidence lies in the grid: its node indices, its cell's base
// number and its fractions within the cell, the same for every call at one
// incidence.
struct IncidenceInGrid {
  double hp, ha;
  double base;
  double fp, fa;
};

inline IncidenceInGrid PlaceInGrid(const Incidence& incidence) {
  const double hp = NodeIndex(incidence.polar / kPolarNodeStep);
  const double ha = NodeIndex(incidence.azimuth / kAzimuthNodeStep);
  const double polarNode = kPolarNodeStep * hp;
  const double azimuthNode = kAzimuthNodeStep * ha;
  // The base number is worked in doubles from the node angles.
  const double base = (polarNode / kPolarNodeStep + 1) * 100 + (azimuthNode / kAzimuthNodeStep + 1);
  // A product with 0.2 for the polar fraction, a quotient by 15 for the
  // azimuth fraction: the two are not the same operation in floating point.
  const double fp = (incidence.polar - polarNode) * 0.2;
  const double fa = (incidence.azimuth - azimuthNode) / kAzimuthNodeStep;
  return IncidenceInGrid{hp, ha, base, fp, fa};
}

// The chosen table number, or kNoTable when the incidence lies beyond the
// grid (25 degrees or more, rays toward -z, a NaN incidence) or, between 20
// and 25 degrees, when the draw picks the missing polar node above 20.
// Always makes both draws first. Made from the incidence's place in the grid,
// which calls at one incidence share.
template <class Observer>
int ChooseScatterTable(const IncidenceInGrid& place, HostRandom& random, Observer& observer) {
  const auto [hp, ha, base, fp, fa] = place;
  int r1Value = 0, r2Value = 0, zeroRedraws = 0;
  const double r1 = NonZeroUnitDraw(random, r1Value, zeroRedraws);
  const double r2 = NonZeroUnitDraw(random, r2Value, zeroRedraws);

  // The upper nodes are taken on strict comparisons: a fraction of exactly 0
  // never moves up, and a draw of exactly 1 never lets a fraction below 1 up.
  // Added as 0 or the step rather than under a branch: the comparisons are
  // coin flips that no branch predictor can learn. Adding +0.0 changes only
  // -0.0, which base can't be: a sum is -0.0 only when both terms are, and
  // (polarNode / 5 + 1) * 100 never is.
  const double polarStep = fp > r1 ? 100.0 : 0.0;
  const double azimuthStep = fa > r2 ? 1.0 : 0.0;
  // The table number is to be rounded to the nearest integer, but it is
  // whole already: node indices are floors, and sums and products of whole
  // doubles stay whole (or infinite, or NaN), so rounding would change no bit.
  const double number = (base + polarStep) + azimuthStep;

  int table = kNoTable;
  // Written so that NaN fails the range test before any conversion to int.
  if (number >= kFirstTableNumber && number <= kLastTableNumber) {
    const int candidate = static_cast<int>(number);
    if (TablePositionInRange(candidate) >= 0) table = candidate;
  }
  if constexpr (Observer::kEnabled) {
    observer.OnTableChoice(TableChoiceSteps{hp, ha, base, fp, fa, r1Value, r2Value, zeroRedraws, r1,
                                            r2, number, table});
  }
  return table;
}

template <class Observer>
int ChooseScatterTable(const Incidence& incidence, HostRandom& random, Observer& observer) {
  return ChooseScatterTable(PlaceInGrid(incidence), random, observer);
}

}  // namespace tqln
