// Outliers on a flat measurement: a sample is one when it stands more than
// a thousand times above the largest of its four nearest samples, and
// outside the zones about the specular and the straight-through
// directions (and their mirrors at phi_i), where a real peak rises so fast.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

constexpr double kThetaI = 30;
constexpr double kPhiI = 0;
constexpr double kSpecularPhi = kPhiI + 180;

struct Case {
  const char* where;
  double thetaS, phiS, bsdf;
  bool outlier;
};

TEST(Outliers, ASampleIsOneOverAThousandTimesItsNeighboursOutsideThePeakZones) {
  const double over = std::nextafter(kOutlierRatio * kFlatBsdf, HUGE_VAL);
  const double glitch = 1e6 * kFlatBsdf;
  const double zone = kOutlierPeakZoneDeg;
  const Case cases[] = {
      {"between the rows, a thousand times", 62.5, 97.5, kOutlierRatio * kFlatBsdf, false},
      {"between the rows, just over", 62.5, 97.5, over, true},
      {"on a grid point", 60, 90, glitch, true},
      {"inside the specular zone", kThetaI + 0.95 * zone, kSpecularPhi, glitch, false},
      {"just outside the specular zone", kThetaI + 1.05 * zone, kSpecularPhi, glitch, true},
      {"inside the zone of the specular's mirror", kThetaI - 0.95 * zone, kPhiI, glitch, false},
      {"just outside the mirror's zone", kThetaI - 1.05 * zone, kPhiI, glitch, true},
      {"inside the straight-through zone", 180 - kThetaI + 0.95 * zone, kSpecularPhi, glitch, false},
      {"just outside the straight-through zone", 180 - kThetaI + 1.05 * zone, kSpecularPhi, glitch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    for (const bool drop : {true, false}) {
      std::vector<MeasuredIncidence> measured = {FlatIncidence(kThetaI, kPhiI)};
      AddSampleAt(measured[0], c.thetaS, c.phiS, c.bsdf);
      const std::size_t samples = measured[0].samples.size();
      const long long line = measured[0].samples.back().line;
      if (!drop && c.outlier) {
        try {
          RefuseOrDropOutliers(measured, false);
          ADD_FAILURE() << "not refused";
        } catch (const InputError& e) {
          const std::string message = e.what();
          EXPECT_EQ(message.rfind("flat.txt:" + std::to_string(line) + ": the BSDF ", 0), 0u) << message;
          EXPECT_NE(message.find("is over 1000 times the largest of its 4 nearest samples: an outlier (1 in all); "
                                 "correct the file, or give --drop-outliers"),
                    std::string::npos)
              << message;
        }
        continue;
      }
      const OutlierCount found = RefuseOrDropOutliers(measured, drop);
      EXPECT_EQ(found.count, c.outlier ? 1 : 0);
      EXPECT_EQ(measured[0].samples.size(), samples - (drop && c.outlier ? 1 : 0));
      EXPECT_EQ(measured[0].SkippedCount(), drop && c.outlier ? 1 : 0);
      if (c.outlier) {
        EXPECT_EQ(found.line, line);
        EXPECT_EQ(found.bsdf, c.bsdf);
        EXPECT_EQ(measured[0].skipped.count(kOutlierSkipReason), 1u);
      }
    }
  }
}

// Two neighbouring samples high together are something measured, not a
// glitch; a sample with no other has nothing to stand above.
TEST(Outliers, SamplesHighTogetherOrAloneAreNoOutliers) {
  std::vector<MeasuredIncidence> measured = {FlatIncidence(kThetaI, kPhiI), FlatIncidence(kThetaI, kPhiI, "alone.txt")};
  AddSampleAt(measured[0], 62.5, 97.5, 1e6 * kFlatBsdf);
  AddSampleAt(measured[0], 62.6, 97.5, 1e6 * kFlatBsdf);
  measured[1].samples = {{60, 90, 1e30, 2}};
  EXPECT_EQ(RefuseOrDropOutliers(measured, false).count, 0);
}

// Counted over every incidence, the first named in their order.
TEST(Outliers, TheDroppedAreCountedOverTheIncidencesAndTheFirstIsNamed) {
  std::vector<MeasuredIncidence> measured = {FlatIncidence(10, 0, "a.txt"), FlatIncidence(20, 0, "b.txt")};
  AddSampleAt(measured[1], 62.5, 97.5, 1e30);
  AddSampleAt(measured[1], 42.5, 277.5, 1e30);
  AddSampleAt(measured[0], 72.5, 7.5, 2.5e20);
  EXPECT_EQ(DescribeDropped(OutlierCount{}), "");
  const OutlierCount dropped = RefuseOrDropOutliers(measured, true);
  EXPECT_EQ(dropped.count, 3);
  EXPECT_EQ(measured[0].SkippedCount(), 1);
  EXPECT_EQ(measured[1].SkippedCount(), 2);
  EXPECT_EQ(DescribeDropped(dropped),
            "Dropped 3 outliers (--drop-outliers), the first a.txt:" + std::to_string(dropped.line) +
                " at theta_s 72.5, phi_s 7.5 (BSDF 2.5e+20 /sr).");
}

}  // namespace
}  // namespace tqln::tool::test
