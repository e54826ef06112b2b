#include "tools/tqln7316/import/TrustedIncidences.h"

#include "tools/tqln7316/import/AzimuthConvention.h"
#include "tools/tqln7316/import/PassiveScatter.h"

namespace tqln::tool {
LeftOut PrepareIncidences(std::vector<MeasuredIncidence>& measured, MeasuredSide side, const IncidenceChoices& choices) {
  LeftOut left;
  left.skipped = KeepNodeIncidences(measured, kLastNodeAngle);
  RefuseTooManyIncidences(measured);
  if (choices.azimuthTowardDetector) TurnIncidenceAzimuths(measured);
  left.dropped = RefuseOrDropOutliers(measured, choices.dropOutliers);
  RefusePeakTowardSource(measured, side, choices.azimuthTowardDetector);
  // The room the readers' vectors grew into, up to a half of what they
  // hold, is given back before the fits need theirs.
  for (MeasuredIncidence& m : measured) m.samples.shrink_to_fit();
  return left;
}

std::vector<IncidenceFunction> FitTrustedIncidences(const std::vector<MeasuredIncidence>& measured,
                                                    const SurfaceSettings& settings, unsigned threads,
                                                    const std::vector<ReadRecord>& records, std::atomic<long long>* done) {
  std::vector<IncidenceFunction> functions = FitIncidences(measured, settings, threads, done);
  RefuseTisAboveOne(functions, records);
  return functions;
}

}  // namespace tqln::tool
