// Lone samples on a flat measurement: a sample stands alone when it is more
// than a thousand times the largest of its four nearest samples, outside
// the zones about the specular and the straight-through directions (and
// their mirrors at phi_i), where a real peak rises so fast. A diffraction
// order explains one: a lone sample at the same offset from the specular
// direction in direction cosines at another incidence, or at minus it in
// the same one, within twice the step to the nearest samples. What nothing
// explains is a reason to doubt, or with --drop-outliers left out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/VerdictGeometry.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

constexpr double kThetaI = 30;
constexpr double kPhiI = 0;
constexpr double kSpecularPhi = kPhiI + 180;
const double kRadiansPerDegree = std::acos(-1.0) / 180;

struct Case {
  const char* where;
  double thetaS, phiS, bsdf;
  bool lone;
};

TEST(Outliers, ASampleStandsAloneOverAThousandTimesItsNeighboursOutsideThePeakZones) {
  const double over = std::nextafter(kOutlierRatio * kFlatBsdf, HUGE_VAL);
  const double glitch = 1e6 * kFlatBsdf;
  const double zone = kOutlierPeakZoneDeg;
  const Case cases[] = {
      {"between the rows, a thousand times", 62.5, 97.5, kOutlierRatio * kFlatBsdf, false},
      {"between the rows, just over", 62.5, 97.5, over, true},
      {"between the rows, five thousand times", 62.5, 97.5, 5000 * kFlatBsdf, true},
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
    // Beside a sound incidence of another file, which settles nothing.
    std::vector<MeasuredIncidence> measured = {FlatIncidence(20, 0, "sound.txt"), FlatIncidence(kThetaI, kPhiI)};
    AddSampleAt(measured[1], c.thetaS, c.phiS, c.bsdf);
    const long long line = measured[1].samples.back().line;
    std::vector<std::vector<LoneSample>> lone = FindLoneSamples(measured);
    ASSERT_EQ(lone.size(), 2u);
    EXPECT_TRUE(lone[0].empty());
    ASSERT_EQ(lone[1].size(), c.lone ? 1u : 0u);
    IncidenceVerdict verdict;
    JudgeLoneSamples(measured[1], lone[1], verdict);
    EXPECT_EQ(verdict.Trusted(), !c.lone);
    if (c.lone) {
      EXPECT_EQ(verdict.reasons[0].Line().rfind("geometry: a sample stands over 1000 times the largest of its 4 nearest "
                                                "samples, where no peak is explained",
                                                0),
                0u)
          << verdict.reasons[0].Line();
      EXPECT_NE(verdict.reasons[0].Line().find(fmt::format("the first at line {}:", line)), std::string::npos);
      EXPECT_NE(verdict.reasons[0].Line().find("; correct the file, or give --drop-outliers to leave such samples out"),
                std::string::npos);
    }
    // Dropped with the option, and counted.
    const std::size_t samples = measured[1].samples.size();
    const OutlierCount dropped = DropOutliers(measured, lone);
    EXPECT_EQ(dropped.count, c.lone ? 1 : 0);
    EXPECT_EQ(measured[1].samples.size(), samples - (c.lone ? 1 : 0));
    EXPECT_EQ(measured[1].skipped.count(kOutlierSkipReason), c.lone ? 1u : 0u);
    if (c.lone) {
      EXPECT_EQ(dropped.line, line);
    }
    EXPECT_EQ(measured[0].SkippedCount(), 0);
  }
}

// Two neighbouring samples high together are something measured, not a
// glitch; a sample with no other has nothing to stand above.
TEST(Outliers, SamplesHighTogetherOrAloneDoNotStandAlone) {
  std::vector<MeasuredIncidence> measured = {FlatIncidence(kThetaI, kPhiI), FlatIncidence(kThetaI, kPhiI, "alone.txt")};
  AddSampleAt(measured[0], 62.5, 97.5, 1e6 * kFlatBsdf);
  AddSampleAt(measured[0], 62.6, 97.5, 1e6 * kFlatBsdf);
  measured[1].samples = {{60, 90, 1e30, 2}};
  for (const auto& lone : FindLoneSamples(measured)) EXPECT_TRUE(lone.empty());
}

// The direction at `dx`, `dy` in direction cosines from the incidence's
// specular direction.
std::pair<double, double> AtOffset(const MeasuredIncidence& m, double dx, double dy) {
  const double bx = -std::sin(m.thetaI * kRadiansPerDegree) * std::cos(m.phiI * kRadiansPerDegree) + dx;
  const double by = -std::sin(m.thetaI * kRadiansPerDegree) * std::sin(m.phiI * kRadiansPerDegree) + dy;
  return {std::asin(std::hypot(bx, by)) / kRadiansPerDegree, WrapDegrees(std::atan2(by, bx) / kRadiansPerDegree)};
}

void AddOrder(MeasuredIncidence& m, double dx, double dy) {
  const auto [theta, phi] = AtOffset(m, dx, dy);
  AddSampleAt(m, theta, phi, 1500 * kFlatBsdf);
}

TEST(Outliers, ADiffractionOrderAtOneOffsetFromTheSpecularDirectionIsExplainedAndKept) {
  // The step to the nearest grid samples of an order between the rows of
  // the 5-degree grid is a degree or two: the orders' offsets agree within
  // twice that in direction cosines, or not at all.
  struct OrderCase {
    const char* what;
    double secondDx;  // the second order's offset along x, at 20 degrees (the first is 0.3 at 10)
    bool sameIncidence;
    bool explained;
  };
  const OrderCase cases[] = {
      {"the same offset at another incidence", 0.3, false, true},
      {"0.002 off at another incidence", 0.302, false, true},
      {"0.2 off at another incidence", 0.5, false, false},
      {"minus the offset in the same incidence", -0.3, true, true},
      {"0.2 off minus the offset", -0.5, true, false},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MeasuredIncidence> measured = {FlatIncidence(10, 0, "a.txt"), FlatIncidence(20, 0, "b.txt")};
    AddOrder(measured[0], 0.3, 0.07);
    AddOrder(measured[c.sameIncidence ? 0 : 1], c.secondDx, c.sameIncidence ? -0.07 : 0.07);
    std::vector<std::vector<LoneSample>> lone = FindLoneSamples(measured);
    std::size_t count = 0;
    for (const auto& l : lone) {
      for (const LoneSample& s : l) {
        ++count;
        EXPECT_EQ(!s.explained.empty(), c.explained);
        if (c.explained) {
          EXPECT_EQ(s.explained.rfind("a diffraction order: it lies ", 0), 0u) << s.explained;
        }
      }
    }
    EXPECT_EQ(count, 2u);
    // Explained orders are kept with the option and named; the others left out.
    IncidenceVerdict verdict;
    JudgeLoneSamples(measured[0], lone[0], verdict);
    EXPECT_EQ(verdict.Trusted(), c.explained);
    EXPECT_EQ(verdict.notes.size(), c.explained ? lone[0].size() : 0u);
    const OutlierCount dropped = DropOutliers(measured, lone);
    EXPECT_EQ(dropped.count, c.explained ? 0 : 2);
  }
}

// Counted over every incidence, the first named in their order.
TEST(Outliers, TheDroppedAreCountedOverTheIncidencesAndTheFirstIsNamed) {
  std::vector<MeasuredIncidence> measured = {FlatIncidence(10, 0, "a.txt"), FlatIncidence(20, 0, "b.txt")};
  AddSampleAt(measured[1], 62.5, 97.5, 1e30);
  AddSampleAt(measured[1], 42.5, 277.5, 1e30);
  AddSampleAt(measured[0], 72.5, 7.5, 2.5e20);
  EXPECT_EQ(DescribeDropped(OutlierCount{}), "");
  std::vector<std::vector<LoneSample>> lone = FindLoneSamples(measured);
  IncidenceVerdict two;
  JudgeLoneSamples(measured[1], lone[1], two);
  EXPECT_NE(two.reasons.at(0).finding.find("2 samples stand over 1000 times the largest of their 4 nearest samples"),
            std::string::npos)
      << two.reasons[0].finding;
  const OutlierCount dropped = DropOutliers(measured, lone);
  EXPECT_EQ(dropped.count, 3);
  EXPECT_EQ(measured[0].SkippedCount(), 1);
  EXPECT_EQ(measured[1].SkippedCount(), 2);
  EXPECT_EQ(DescribeDropped(dropped),
            "Dropped 3 outliers (--drop-outliers), the first a.txt:" + std::to_string(dropped.line) +
                " at theta_s 72.5, phi_s 7.5 (BSDF 2.5e+20 /sr).");
}

}  // namespace
}  // namespace tqln::tool::test
