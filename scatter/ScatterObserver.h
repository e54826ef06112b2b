// What a scatter call can report step by step to an observer. The plug-in
// itself runs with NoObserver, for which every report compiles away; the
// companion tool replays calls with an observer that prints them.
#pragma once

#include "scatter/Incidence.h"

namespace tqln {

struct TableChoiceSteps {
  double hp, ha;          // node indices floor(P / 5), floor(A / 15)
  double base;            // m0
  double fp, fa;          // fractions within the cell
  int r1Value, r2Value;   // generator values of the accepted draws
  int zeroRedraws;        // draws of 0 that were repeated
  double r1, r2;          // the unit draws
  double number;          // the rounded table number, before it is checked
  int table;              // the chosen table number, or -1 for the call
};

enum class AttemptOutcome {
  kZeroAzimuthDraw,   // restart
  kZeroPolarDraw,     // restart
  kBadPolarAngle,     // theta NaN, infinite or negative: restart
  kTransverseTooLarge,  // t2 > 1 while the counter allows: draw again, not a restart
  kNotFinite,         // candidate or side product not finite: restart
  kWrongSide,         // left on the far side of the normal: restart
  kAccepted,
};

struct AttemptSteps {
  int restarts;    // restarts made before this attempt
  int counter;     // attempt counter after this attempt
  int azimuthValue = -1, polarValue = -1;  // generator values (-1 when not drawn)
  double uAz, uP;
  double e, theta;
  int row;
  double d, phi;
  double a, b, s2, s;
  bool beyondConeLimit;  // S came from cos(theta) rather than sqrt(1 - s2)
  double x, y, z, t2, side;
  AttemptOutcome outcome;
};

struct NoObserver {
  static constexpr bool kEnabled = false;
  void OnIncidence(const Incidence&) {}
  void OnTableChoice(const TableChoiceSteps&) {}
  void OnAttempt(const AttemptSteps&) {}
  void OnOutOfRestarts(int) {}
};

}  // namespace tqln
