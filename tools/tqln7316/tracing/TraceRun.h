// One whole trace, for trace's text, JSON and picture and for the Python
// package: what the tables give at the incidence, worked out before a ray
// is traced, the rays traced through the plug-in and counted, and the
// verdict on the counts, in one record.
#pragma once

#include <atomic>
#include <vector>

#include "host/LoadedPlugin.h"
#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceBsdf.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"

namespace tqln::tool {

// The square of direction cosines a trace's picture shows has this many
// cells a side.
constexpr int kPictureCells = 240;

struct TraceResult {
  TraceSettings settings;
  double k[3] = {0, 0, 1};  // the incoming ray
  IncidenceCell cell;
  DirectionExpectation expectation;
  PictureWindow window;  // no cells without a picture
  TraceBsdf bsdf;        // the tables' BSDF, worked out only for a picture
  TraceCounts counts;
  TraceTallies tallies;
  TraceVerdict verdict;
};

// What the tables give at the incidence of `settings`; with `picture`, the
// window of direction cosines the picture shows, wide enough for nearly all
// rays, and the tables' BSDF there.
TraceResult ExpectTrace(const TraceSettings& settings, const ScatterTableSet& tables, bool picture);

// The rays of `r` traced through `scatter` (`done` counts them, when
// given), counted in `frame` (made from r.k and r.cell.incidence) and
// judged. When `also` is given, worker w hands each of its rays to
// `also[w]` too (the rays' CSV, further counts): one for each of
// WorkerCount(r.settings) workers.
void TraceAndJudge(host::ScatterFn scatter, const DirectionFrame& frame, TraceResult& r,
                   std::atomic<long long>* done = nullptr, const std::vector<RaySink*>& also = {});

}  // namespace tqln::tool
