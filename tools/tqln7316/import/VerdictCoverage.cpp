#include "tools/tqln7316/import/VerdictCoverage.h"

#include <algorithm>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

// A mirror image that gives less than this share of the disc is the edge of
// the data's own triangles, not a half of the hemisphere.
constexpr double kMirrorWorthSaying = 0.005;

}  // namespace

void JudgeCoverage(const IncidenceFunction& f, IncidenceVerdict& verdict) {
  const double filled = std::max(0.0, 1 - f.dataCoverage - f.mirroredCoverage);
  if (f.mirroredCoverage >= kMirrorWorthSaying) {
    verdict.notes.push_back(fmt::format("the data give {:.1f} % of the hemisphere's projected solid angle and their "
                                        "mirror image about the plane of incidence, the symmetry the tables assume, "
                                        "{:.1f} % more ({:.1f} % of the light); the fit fills the remaining {:.1f} %",
                                        100 * f.dataCoverage, 100 * f.mirroredCoverage, 100 * f.mirroredShare,
                                        100 * filled));
  }
  if (f.fitShare > kFitLight) {
    verdict.reasons.push_back({VerdictCheck::kCoverage,
                               fmt::format("the fit supplies {:.1f} % of the light (more than {:g} %): the data and "
                                           "their mirror image give {:.1f} % of the hemisphere, and the set would be "
                                           "the fit's more than the measurement's",
                                           100 * f.fitShare, 100 * kFitLight, 100 * (f.dataCoverage + f.mirroredCoverage)),
                               "measure more of the hemisphere, near the specular direction above all",
                               {{"fit_share", f.fitShare},
                                {"data_share", f.dataCoverage},
                                {"mirrored_share", f.mirroredCoverage},
                                {"limit", kFitLight}}});
  }
}

}  // namespace tqln::tool
