// The units check: a unit the file states, or the one its layout implies,
// held against the data. Angles in degrees whose polar angles all lie
// within pi/2, or whose azimuths spread over more than pi but all within
// 2 pi of 0, are radians read as degrees.
#pragma once

#include <string>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/Verdict.h"

namespace tqln::tool {

// The largest polar angle, read as degrees, that radians of the measured
// side reach (pi/2), and the turn azimuths in radians span (2 pi); the
// least spread of azimuths that shows a turn (pi).
constexpr double kRadiansRightAngle = 1.5707963267948966 * (1 + 1e-12);
constexpr double kRadiansTurn = 2 * 3.141592653589793 * (1 + 1e-12);
constexpr double kRadiansHalfTurn = 3.141592653589793;

// Adds to `verdict` what the incidence's angles say of their unit; `record`
// (may be null) says where the unit came from.
void JudgeUnits(const MeasuredIncidence& m, MeasuredSide side, const ReadRecord* record, IncidenceVerdict& verdict);

// What to do about angles of `role` (theta_s, phi_s) in radians read as
// degrees, by where the reader took their unit from.
std::string RadiansAction(const ReadRecord* record, const std::string& role);

}  // namespace tqln::tool
