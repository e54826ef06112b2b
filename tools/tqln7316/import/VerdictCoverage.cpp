/*
 * Turns one incidence's coverage shares into a note, not a reason, so relying on the mirror image
 * doesn't make an incidence doubtful here.
 */
#include "tools/tqln7316/import/VerdictCoverage.h"

#include <algorithm>

#include <fmt/format.h>

namespace tqln::tool {

void JudgeCoverage(const IncidenceFunction& f, IncidenceVerdict& verdict) {
  // Clamped so that shares adding up to a hair over 1 don't print a negative remainder; 0.55 and
  // 0.4 leave 5.0 %.
  const double filled = std::max(0.0, 1 - f.dataCoverage - f.mirroredCoverage);
  if (f.mirroredCoverage >= kMirrorWorthSaying) {
    verdict.notes.push_back(fmt::format("the data give {:.1f} % of the hemisphere's projected solid angle and their "
                                        "mirror image about the plane of incidence, the symmetry the tables assume, "
                                        "{:.1f} % more ({:.1f} % of the light); the fit fills the remaining {:.1f} %",
                                        100 * f.dataCoverage, 100 * f.mirroredCoverage, 100 * f.mirroredShare,
                                        100 * filled));
  }
}

}  // namespace tqln::tool
