/*
 * Trims the measured incidences in place, words what was left out and caps what remains. One pass
 * finds the smallest theta_i past the last node, a second compacts the list and fills the record
 * DescribeSkipped reads. RefuseTooManyIncidences counts the list as it stands, so its message
 * holds only after the trim.
 */
#include "tools/tqln7316/import/NodeIncidences.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool {

SkippedIncidences KeepNodeIncidences(std::vector<MeasuredIncidence>& measured, double lastNodeDeg) {
  SkippedIncidences skipped;
  skipped.lastNodeDeg = lastNodeDeg;
  // The first measured angle beyond the last node: the nodes between the
  // last level at or below it and this one interpolate toward it.
  double firstBeyond = HUGE_VAL;
  for (const MeasuredIncidence& m : measured) {
    if (m.thetaI > lastNodeDeg) firstBeyond = std::min(firstBeyond, m.thetaI);
  }
  if (firstBeyond == HUGE_VAL) {
    for (const MeasuredIncidence& m : measured) skipped.usedUpTo = std::max(skipped.usedUpTo, m.thetaI);
    return skipped;
  }
  // With the last node at 85 and incidences at 80, 86 and 88, firstBeyond is 86: 80 and 86 stay
  // and 88 is counted, given a kSameIncidence below 2.
  const double keepBelow = firstBeyond + kSameIncidence;
  skipped.lowestTheta = HUGE_VAL;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const double theta = measured[i].thetaI;
    if (theta < keepBelow) {
      skipped.usedUpTo = std::max(skipped.usedUpTo, theta);
      // An element moved onto itself could lose its samples and strings, so those already in place
      // are left alone.
      if (kept != i) measured[kept] = std::move(measured[i]);
      ++kept;
      continue;
    }
    ++skipped.count;
    skipped.lowestTheta = std::min(skipped.lowestTheta, theta);
    skipped.highestTheta = std::max(skipped.highestTheta, theta);
  }
  measured.resize(kept);
  // Reached with nothing skipped when every angle past the last node lies within the tolerance;
  // the infinite start value must not get out.
  if (skipped.count == 0) skipped.lowestTheta = 0;
  return skipped;
}

std::string DescribeSkipped(const SkippedIncidences& skipped) {
  if (skipped.count == 0) return "";
  return fmt::format("Skipped {} above {:g} degrees (theta_i {:g} to {:g}): the nodes draw on no incidence beyond the "
                     "first measured past {:g} degrees.",
                     skipped.count == 1 ? std::string("1 incidence") : Grouped(skipped.count) + " incidences",
                     skipped.usedUpTo, skipped.lowestTheta, skipped.highestTheta, skipped.lastNodeDeg);
}

void RefuseTooManyIncidences(const std::vector<MeasuredIncidence>& measured) {
  // Exactly kMaxFittedIncidences still passes; one more throws.
  if (measured.size() <= kMaxFittedIncidences) return;
  throw std::invalid_argument(
      fmt::format("the files hold {} incidences the nodes draw on; the importer fits at most {} (each takes a grid of "
                  "some 2 MB): merge nearby ones with --incidence-tolerance, or import fewer",
                  Grouped(static_cast<long long>(measured.size())),
                  Grouped(static_cast<long long>(kMaxFittedIncidences))));
}

}  // namespace tqln::tool
