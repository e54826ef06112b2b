// Rays of a measured incidence traced through the plug-in, which reads the
// set built from the measurement, and how far their scatter angles lie from
// the measurement's: the check that the set, and the plug-in through it,
// give back what was measured.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/LoadedPlugin.h"
#include "stats/Statistics.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/tracing/ImportTrace.h"

namespace tqln::tool {

// The distribution of scatter angles about the passed ray that the
// measurement gives (data and fit) over the hemisphere, as a CDF.
class MeasuredAngleCdf {
 public:
  explicit MeasuredAngleCdf(const IncidenceFunction& f);
  double operator()(double thetaDeg) const;

 private:
  std::vector<double> theta_, cdf_;
};

// The KS distance of the traced rays' scatter angles from it.
stats::KolmogorovSmirnovResult TracedDistance(const IncidenceFunction& f, const TracedRays& traced);

// The rays of one incidence traced through the plug-in, when they were (an
// incidence on the grid), and their distance from the measurement.
struct IncidenceTrace {
  bool traced = false;
  TracedRays rays;
  stats::KolmogorovSmirnovResult ks;
};

// `rays` rays at the incidence of `f` through `scatter`, which reads the set
// below `root`, on `threads` threads from the seed `seed` (`done` counts the
// calls, when given); nothing beyond the grid, which the plug-in does not
// serve.
IncidenceTrace TraceMeasuredIncidence(host::ScatterFn scatter, const std::string& root, const IncidenceFunction& f,
                                      long long rays, unsigned threads, std::uint32_t seed,
                                      std::atomic<long long>* done = nullptr);

// What an import keeps of an incidence's trace once the report has its rays.
struct TracedFigures {
  bool asked = false;   // rays were asked for
  bool traced = false;  // and the incidence lies on the grid
  long long calls = 0, refused = 0, accepted = 0;
  // The KS distance from the measurement's scatter angle and the median a
  // correct plug-in gives at that number of rays; NaN when none were accepted.
  double ksDistance = NAN, ksMedian = NAN;
};

TracedFigures TracedFiguresOf(const IncidenceTrace& trace, bool asked);

}  // namespace tqln::tool
