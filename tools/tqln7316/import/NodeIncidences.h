// The measured incidences the tables draw on. A node takes its BSDF from
// the measured incidence angles around its own, so nothing beyond the first
// measured angle past the last node is ever used; those incidences are left
// out before the fit (each fitted incidence keeps a grid of a few MB), and
// said. What remains is refused beyond a stated count, before the work.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// The most incidences fitted: each keeps a polar grid of about 2 MB while
// the tables are built, so 1,000 take some 2 GB. Real measurements have tens
// to a few hundred; more are a scan to thin out.
constexpr std::size_t kMaxFittedIncidences = 1000;

struct SkippedIncidences {
  long long count = 0;
  double lowestTheta = 0, highestTheta = 0;  // degrees, of those skipped
  double usedUpTo = 0;                       // the largest incidence angle kept
  double lastNodeDeg = 0;
};

// Removes the incidences above the first measured incidence angle beyond
// `lastNodeDeg` (those within kSameIncidence of it stay), keeping the
// others in their order.
SkippedIncidences KeepNodeIncidences(std::vector<MeasuredIncidence>& measured, double lastNodeDeg);

// The sentence that says what was skipped; "" when nothing was.
std::string DescribeSkipped(const SkippedIncidences& skipped);

// Throws std::invalid_argument when more than kMaxFittedIncidences remain.
void RefuseTooManyIncidences(const std::vector<MeasuredIncidence>& measured);

}  // namespace tqln::tool
