/*
 * Runs the separate verdict checks over a measurement and gathers their findings in one verdict
 * per incidence. JudgeReadIncidences creates the list from the samples; JudgeFittedIncidences,
 * called after the fit, adds to that same list. Position alone ties an incidence, its lone
 * samples, its fit and its verdict together, so no list may be reordered or shortened between the
 * two calls.
 */
#include "tools/tqln7316/import/JudgedIncidences.h"

#include "tools/tqln7316/import/VerdictCoverage.h"
#include "tools/tqln7316/import/VerdictEnergy.h"
#include "tools/tqln7316/import/VerdictFit.h"
#include "tools/tqln7316/import/VerdictGeometry.h"
#include "tools/tqln7316/import/VerdictUnits.h"

namespace tqln::tool {

std::vector<IncidenceVerdict> JudgeReadIncidences(const std::vector<MeasuredIncidence>& measured,
                                                  const std::vector<std::vector<LoneSample>>& lone,
                                                  const std::vector<ReadRecord>& records, MeasuredSide side,
                                                  bool turned) {
  std::vector<IncidenceVerdict> verdicts(measured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const MeasuredIncidence& m = measured[i];
    const GeometryContext context{side, turned, RecordOf(records, m.file)};
    JudgeSampleCount(m, measured, context, verdicts[i]);
    JudgeGeometry(m, lone[i], context, verdicts[i]);
    JudgeLoneSamples(m, lone[i], verdicts[i]);
    JudgeUnits(m, side, context.record, verdicts[i]);
  }
  return verdicts;
}

void JudgeFittedIncidences(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records,
                           std::vector<IncidenceVerdict>& verdicts) {
  // Takes all incidences in one call and so stays outside the loop; fit and coverage need one
  // incidence at a time.
  JudgeEnergy(incidences, records, verdicts);
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    JudgeFit(incidences[i], verdicts[i]);
    JudgeCoverage(incidences[i], verdicts[i]);
  }
}

}  // namespace tqln::tool
