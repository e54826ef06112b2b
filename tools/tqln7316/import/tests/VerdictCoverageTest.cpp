// What a measurement covers: the data's mirror image about the plane of
// incidence is said when it serves; a fit that supplies more than half the
// light makes the set the fit's, a reason to doubt.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/tqln7316/import/VerdictCoverage.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

TEST(VerdictCoverage, TheMirrorImageIsSaidAndAFitThatSuppliesMostOfTheLightDoubted) {
  const MeasuredIncidence m = FlatIncidence(10, 0);
  IncidenceFunction f = FunctionOf(m, 0.05);
  f.dataCoverage = 0.49;
  f.mirroredCoverage = 0.48;
  f.mirroredShare = 0.45;
  f.fitShare = kFitLight;
  IncidenceVerdict half;
  JudgeCoverage(f, half);
  EXPECT_TRUE(half.Trusted());
  ASSERT_EQ(half.notes.size(), 1u);
  EXPECT_EQ(half.notes[0], "the data give 49.0 % of the hemisphere's projected solid angle and their mirror image about "
                           "the plane of incidence, the symmetry the tables assume, 48.0 % more (45.0 % of the light); "
                           "the fit fills the remaining 3.0 %");
  f.fitShare = std::nextafter(kFitLight, 1.0);
  IncidenceVerdict most;
  JudgeCoverage(f, most);
  ASSERT_EQ(most.reasons.size(), 1u);
  EXPECT_EQ(most.reasons[0].Line(), "coverage: the fit supplies 50.0 % of the light (more than 50 %): the data and their "
                                    "mirror image give 97.0 % of the hemisphere, and the set would be the fit's more "
                                    "than the measurement's; measure more of the hemisphere, near the specular direction "
                                    "above all");
  // Data that cover it all need no mirror: nothing said.
  f = FunctionOf(m, 0.05);
  IncidenceVerdict whole;
  JudgeCoverage(f, whole);
  EXPECT_TRUE(whole.Trusted());
  EXPECT_TRUE(whole.notes.empty());
}

}  // namespace
}  // namespace tqln::tool::test
