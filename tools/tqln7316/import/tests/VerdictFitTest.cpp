// What a fit can be trusted for: a degenerate one (a shoulder far inside
// the nearest sample) supplying more than 5 % of the light, or one missing
// the samples (robustly) by more than 3 times their noise and 5 % while
// supplying more than 10 %, is a reason to doubt; less is said and kept. A
// fit of the floor alone is never degenerate; a sound one may supply any
// share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/tqln7316/import/VerdictFit.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

IncidenceVerdict Judged(const IncidenceFunction& f) {
  IncidenceVerdict v;
  JudgeFit(f, v);
  return v;
}

// A fit whose shoulder l = 0.02 lies far inside its nearest sample, at 0.1.
IncidenceFunction Degenerate(const MeasuredIncidence& m, double fitShare) {
  IncidenceFunction f = FunctionOf(m, 0.05);
  f.points = {{0.1, 1}, {0.5, 0.1}};
  f.fitShare = fitShare;
  return f;
}

TEST(VerdictFit, ADegenerateFitIsDoubtedWhenItSuppliesMoreThanItsShare) {
  const MeasuredIncidence m = FlatIncidence(10, 0);
  const IncidenceVerdict under = Judged(Degenerate(m, kDegenerateShare));
  EXPECT_TRUE(under.Trusted());
  ASSERT_EQ(under.notes.size(), 1u);
  EXPECT_NE(under.notes[0].find("the fit is degenerate (the shoulder l = 0.02 far inside the nearest sample"),
            std::string::npos)
      << under.notes[0];
  const IncidenceVerdict over = Judged(Degenerate(m, std::nextafter(kDegenerateShare, 1.0)));
  ASSERT_EQ(over.reasons.size(), 1u);
  EXPECT_EQ(over.reasons[0].Line().rfind("fit: the fit is degenerate (the shoulder l = 0.02 far inside the nearest "
                                         "sample (0.1 from the specular direction in direction cosines)) and supplies "
                                         "5.0 % of the light (more than 5 %)",
                                         0),
            0u)
      << over.reasons[0].Line();
  // The floor alone, however far its samples: nothing to pin down.
  IncidenceFunction flat = Degenerate(m, 0.5);
  flat.fit.model.b0 = 0;
  EXPECT_TRUE(Judged(flat).Trusted());
  EXPECT_TRUE(Judged(flat).notes.empty());
}

TEST(VerdictFit, AFitThatMissesTheSamplesBeyondTheirNoiseIsDoubtedWhereItSupplies) {
  const MeasuredIncidence m = FlatIncidence(10, 0);
  // Binary fractions: a misfit of 0.375 against a noise of 0.125 is 3 times.
  auto judged = [&](double misfit, double noise, double share) {
    IncidenceFunction f = FunctionOf(m, 0.05);
    f.evidence.misfitLog = misfit;
    f.evidence.noiseLog = noise;
    f.fitShare = share;
    return Judged(f);
  };
  const double share = 0.25;
  EXPECT_TRUE(judged(0.375, 0.125, share).Trusted());
  EXPECT_FALSE(judged(0.375, std::nextafter(0.125, 0.0), share).Trusted());
  EXPECT_TRUE(judged(0.375, 0.1, kMissedShare).Trusted());
  EXPECT_FALSE(judged(0.375, 0.1, std::nextafter(kMissedShare, 1.0)).Trusted());
  // Noise-free samples: a fit within 5 % rms describes them.
  EXPECT_TRUE(judged(kCloseFit, 0.001, share).Trusted());
  EXPECT_FALSE(judged(std::nextafter(kCloseFit, 1.0), 0.001, share).Trusted());
  // No noise measured: not judged.
  EXPECT_TRUE(judged(0.375, NAN, share).Trusted());
  EXPECT_EQ(judged(0.375, 0.1, share).reasons.at(0).Line(),
            "fit: the fit misses the samples by 37.5 % in ln BSDF (a typical sample's), 3.75 times their noise (10.0 %, "
            "from neighbouring samples), and supplies 25.0 % of the light (more than 10 %); give --fit abg, or measure "
            "where it fills");
  // A sound fit that supplies nearly all of the light: the samples pin it.
  EXPECT_TRUE(judged(0.03, 0.03, 0.95).Trusted());
}

}  // namespace
}  // namespace tqln::tool::test
