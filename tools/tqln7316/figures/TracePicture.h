// trace's picture of one trace: left, where the rays went in direction
// cosines, with the specular point, the unit disc's rim where the window
// reaches it and the ring where each table's last percent begins; in the
// middle, the scatter angle's distribution observed, expected from the
// tables and, when the trace was compared with one, the source model's, and
// under it observed minus expected within the band of the scatter-angle
// test; right, log BSDF against log |beta - beta0| of the same three; below,
// the figures behind the curves and the verdict.
#pragma once

#include <vector>

#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/synthesis/BsdfError.h"
#include "tools/tqln7316/synthesis/SourceComparison.h"
#include "tools/tqln7316/tracing/TraceRun.h"

namespace tqln::tool {

// `source` is null when the trace was not compared with a model; `bsdf`,
// the rays' BSDF by region against it, is mapped right of the panels when
// given.
Figure TracePicture(const TraceResult& r, const SourceComparison* source, const BsdfError* bsdf = nullptr);

// The scatter angle's distribution as the picture draws it: the share of
// the accepted rays below each angle, observed, expected from the tables
// and (given) the source model's, from 0 a little past the 99.9 % angle.
struct TraceAngleCurves {
  std::vector<double> angle, observed, expected, source;  // degrees, then shares
};
TraceAngleCurves AngleCurvesOf(const TraceResult& r, const SourceComparison* source);

}  // namespace tqln::tool
