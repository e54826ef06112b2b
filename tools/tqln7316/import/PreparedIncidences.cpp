#include "tools/tqln7316/import/PreparedIncidences.h"

#include "tools/tqln7316/import/AzimuthConvention.h"

namespace tqln::tool {

PreparedIncidences PrepareIncidences(std::vector<MeasuredIncidence>& measured, const IncidenceChoices& choices) {
  PreparedIncidences prepared;
  prepared.left.skipped = KeepNodeIncidences(measured, kLastNodeAngle);
  RefuseTooManyIncidences(measured);
  if (choices.azimuthTowardDetector) TurnIncidenceAzimuths(measured);
  prepared.lone = FindLoneSamples(measured);
  if (choices.dropOutliers) prepared.left.dropped = DropOutliers(measured, prepared.lone);
  // The room the readers' vectors grew into, up to a half of what they
  // hold, is given back before the fits need theirs.
  for (MeasuredIncidence& m : measured) m.samples.shrink_to_fit();
  return prepared;
}

}  // namespace tqln::tool
