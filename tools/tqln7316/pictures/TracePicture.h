// The picture trace draws: where the rays went, in direction cosines, and
// their scatter angle against what the tables give and, when known, the
// model the set came from, with what a correct plug-in stays within.
#pragma once

#include <optional>
#include <vector>

#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/synthesis/SourceComparison.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"

namespace tqln::tool {

// The cells a side of the picture of the directions.
constexpr int kPictureCells = 240;

// What a trace found, for the text, the JSON and the picture.
struct TraceResults {
  TraceSettings settings;
  double k[3] = {0, 0, 1};  // the incoming ray
  IncidenceCell cell;
  DirectionExpectation expectation;
  PictureWindow window;  // no cells without a picture
  TraceCounts counts;
  TraceTallies tallies;
  TraceVerdict verdict;
  std::optional<SourceComparison> source;
};

// The window of direction cosines the picture shows the rays in, worked out
// before they are traced (their tallies count its cells).
PictureWindow DirectionsWindow(const DirectionExpectation& expectation, const double (&k)[3]);

// The scatter angle's distribution as the picture draws it: the share of
// the accepted rays below each angle, observed, expected from the tables
// and (given) the source model's, from 0 a little past the 99.9 % angle.
struct TraceAngleCurves {
  std::vector<double> angle, observed, expected, source;  // degrees, then shares
};
TraceAngleCurves AngleCurvesOf(const TraceResults& r);

// The picture of a trace traced with the window of DirectionsWindow.
Figure TracePicture(const TraceResults& r);

}  // namespace tqln::tool
