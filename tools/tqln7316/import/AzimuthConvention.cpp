/*
 * Turns each incidence azimuth by half a circle, in place, rewrapping it.
 */
#include "tools/tqln7316/import/AzimuthConvention.h"

namespace tqln::tool {

void TurnIncidenceAzimuths(std::vector<MeasuredIncidence>& measured) {
  for (MeasuredIncidence& m : measured) m.phiI = WrapDegrees(m.phiI + 180);
}

}  // namespace tqln::tool
