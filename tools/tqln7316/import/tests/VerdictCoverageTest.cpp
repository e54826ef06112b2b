// What a measurement covers: the data's mirror image about the plane of
// incidence is said when it gives more than a sliver of the hemisphere, with
// what the fit is left to fill.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/tqln7316/import/VerdictCoverage.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

TEST(VerdictCoverage, TheMirrorImageIsSaidWithWhatTheFitFills) {
  const MeasuredIncidence m = FlatIncidence(10, 0);
  IncidenceFunction f = FunctionOf(m, 0.05);
  f.dataCoverage = 0.49;
  f.mirroredCoverage = 0.48;
  f.mirroredShare = 0.45;
  // However much of the light the fit supplies: the fit check weighs that.
  f.fitShare = 0.9;
  IncidenceVerdict half;
  JudgeCoverage(f, half);
  EXPECT_TRUE(half.Trusted());
  ASSERT_EQ(half.notes.size(), 1u);
  EXPECT_EQ(half.notes[0], "the data give 49.0 % of the hemisphere's projected solid angle and their mirror image about "
                           "the plane of incidence, the symmetry the tables assume, 48.0 % more (45.0 % of the light); "
                           "the fit fills the remaining 3.0 %");
  for (const double sliver : {kMirrorWorthSaying, std::nextafter(kMirrorWorthSaying, 0.0)}) {
    f.mirroredCoverage = sliver;
    IncidenceVerdict edge;
    JudgeCoverage(f, edge);
    EXPECT_EQ(edge.notes.size(), sliver >= kMirrorWorthSaying ? 1u : 0u) << sliver;
  }
}

}  // namespace
}  // namespace tqln::tool::test
