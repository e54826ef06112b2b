#include "tools/tqln7316/tracing/TraceRun.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/analysis/RayArguments.h"

namespace tqln::tool {
namespace {

// A worker's rays counted, and handed on to what else the caller keeps of
// them.
class CountedAndHandedOn final : public RaySink {
 public:
  CountedAndHandedOn(TallySink& tally, RaySink& also) : tally_(tally), also_(also) {}
  void Add(long long index, const RayRecord& ray) override {
    tally_.Add(index, ray);
    also_.Add(index, ray);
  }

 private:
  TallySink& tally_;
  RaySink& also_;
};

}  // namespace

TraceResult ExpectTrace(const TraceSettings& settings, const ScatterTableSet& tables, bool picture) {
  TraceResult r;
  r.settings = settings;
  IncidenceDirection(r.settings.thetaDeg, r.settings.phiDeg, r.k);
  r.cell = CellOf(r.k[0], r.k[1], r.k[2]);
  r.expectation = ExpectDirections(tables, r.cell, TracedRayFrame(r.k, r.settings.normalZ), r.settings.threads);
  if (picture) {
    // Direction cosines around the incoming ray, wide enough for nearly all
    // rays. A window that would reach past the unit square, where no
    // direction lies, shows the whole unit disc instead: wide scatter is
    // then seen whole, not cut off on one side and blank on the other.
    const double reach = r.expectation.angles.empty() ? 10.0 : r.expectation.AngleQuantile(0.999);
    const double half = std::max(0.01, std::sin(std::min(reach * 1.15, 90.0) * kRadiansPerDegree));
    if (std::fabs(r.k[0]) + half > 1 || std::fabs(r.k[1]) + half > 1) {
      r.window = PictureWindow{-1, -1, 2, kPictureCells};
    } else {
      r.window = PictureWindow{r.k[0] - half, r.k[1] - half, 2 * half, kPictureCells};
    }
    r.window.bx0 = r.k[0];
    r.window.by0 = r.k[1];
    const DrawGeometry geometry = IncidenceGeometry(r.settings.thetaDeg, r.settings.phiDeg, r.settings.normalZ);
    r.bsdf = ExpectTraceBsdf(tables, r.expectation, geometry, r.settings.threads);
  }
  return r;
}

void TraceAndJudge(host::ScatterFn scatter, const DirectionFrame& frame, TraceResult& r, std::atomic<long long>* done,
                   const std::vector<RaySink*>& also) {
  const unsigned workers = WorkerCount(r.settings);
  std::vector<TallySink> tallies;
  tallies.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) tallies.emplace_back(r.expectation, frame, r.window);
  // Without anything else to keep, the tallies take the rays themselves:
  // no call more per ray.
  std::vector<CountedAndHandedOn> handedOn;
  if (!also.empty()) {
    handedOn.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) handedOn.emplace_back(tallies[w], *also[w]);
  }
  r.counts = TraceRays(r.settings, scatter, done, also.empty() ? SinksOf(tallies) : SinksOf(handedOn));
  r.tallies = TraceTallies::For(r.expectation);
  for (const TallySink& tally : tallies) tally.AddTo(r.tallies);
  r.verdict = JudgeTrace(r.expectation, r.tallies, r.counts, r.settings.seeds);
}

}  // namespace tqln::tool
