/*
 * Looks for radians read as degrees from the size of the angles alone, with no use of the BSDF
 * values. One pass over the judged side gathers the largest angle from the normal and the span of
 * azimuths; polar angles and azimuths are then tested apart, so either or both can add a reason.
 */
#include "tools/tqln7316/import/VerdictUnits.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

// Where a column's unit came from, as the sentence says it: "the header
// says degrees for the column "theta_s [deg]"".
std::string UnitSource(const ReadRecord* record, const std::string& role) {
  const ColumnRecord* c = ColumnOf(record, role);
  if (c == nullptr) return "the angles are taken as degrees";
  if (c->unitFrom == "assumed") return fmt::format("the column \"{}\" states no unit and is taken as degrees", c->name);
  return fmt::format("{} gives the column \"{}\" in degrees", c->unitFrom, c->name);
}

}  // namespace

// The advice follows where the unit came from: an assumed one can be supplied by option, one given
// by option must be changed there, and one the file states is corrected in the file. The record is
// read only once a column has been found.
std::string RadiansAction(const ReadRecord* record, const std::string& role) {
  const ColumnRecord* c = ColumnOf(record, role);
  if (c == nullptr) return "give the angles in degrees";
  if (c->unitFrom == "assumed") return "give --angles rad";
  if (c->unitFrom == "--angles") return "give --angles rad, not deg";
  if (record->layout == "goniometer") return "convert the file's angles to degrees (its layout holds degrees)";
  return fmt::format("correct the unit of the column \"{}\" in the file", c->name);
}

void JudgeUnits(const MeasuredIncidence& m, MeasuredSide side, const ReadRecord* record, IncidenceVerdict& verdict) {
  double largestPolar = 0;
  double lowestAzimuth = HUGE_VAL, highestAzimuth = -HUGE_VAL;
  long long count = 0;
  for (const ScatterSample& s : m.samples) {
    // A sample at exactly 90 degrees belongs to neither side.
    if ((s.thetaS < 90) != (side == MeasuredSide::kReflect) || s.thetaS == 90) continue;
    ++count;
    // Transmitted angles are folded to the normal: 178.8 counts as 1.2.
    largestPolar = std::max(largestPolar, side == MeasuredSide::kReflect ? s.thetaS : 180 - s.thetaS);
    // Azimuths about 0, so that radians from -pi to pi read as degrees lie
    // within 2 pi of it as those from 0 to 2 pi do.
    const double about0 = std::remainder(s.phiS, 360.0);
    lowestAzimuth = std::min(lowestAzimuth, about0);
    highestAzimuth = std::max(highestAzimuth, about0);
  }
  // Without samples the azimuth bounds are still infinite.
  if (count == 0) return;
  // Samples all exactly at the normal give 0, which tells nothing of the unit. An 80 degree angle
  // in radians is 1.396 and falls within the limit.
  if (largestPolar > 0 && largestPolar <= kRadiansRightAngle) {
    const bool incidenceToo = m.thetaI <= kRadiansRightAngle;
    VerdictReason r{VerdictCheck::kUnits,
                    fmt::format("{}, but every {} lies within pi/2 (the largest {:.4g}){}: radians read as degrees",
                                UnitSource(record, "theta_s"), incidenceToo ? "angle, theta_i and theta_s," : "theta_s",
                                largestPolar,
                                incidenceToo ? "" : fmt::format(" while the incidence is {:g} degrees", m.thetaI)),
                    RadiansAction(record, "theta_s"),
                    {{"largest_theta_s", largestPolar}, {"limit", kRadiansRightAngle}}};
    verdict.reasons.push_back(std::move(r));
  }
  // The span must be wide as well as near 0: in-plane data all at phi_s 0 have no span and pass. A
  // sample at 350 becomes -10, beyond 2 pi, and rules radians out.
  if (highestAzimuth - lowestAzimuth > kRadiansHalfTurn && std::max(-lowestAzimuth, highestAzimuth) <= kRadiansTurn) {
    verdict.reasons.push_back(
        {VerdictCheck::kUnits,
         fmt::format("{}, but every phi_s lies within 2 pi of 0 (from {:.4g} to {:.4g}), a turn in radians: radians "
                     "read as degrees",
                     UnitSource(record, "phi_s"), lowestAzimuth, highestAzimuth),
         RadiansAction(record, "phi_s"),
         {{"lowest_phi_s", lowestAzimuth}, {"highest_phi_s", highestAzimuth}, {"limit", kRadiansTurn}}});
  }
}

}  // namespace tqln::tool
