// What trace expects of the plug-in, worked out from the tables: the angles
// the draws can give and their weights, the refusals that missing tables
// and tables that are not numbers cause, the azimuth bands, and the frame in
// which a direction's angle and azimuth are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "scatter/Angles.h"
#include "tests/support/TableSetWriter.h"
#include "tools/tqln7316/Expectation.h"
#include "tools/tqln7316/HostBlock.h"

namespace tqln::tool::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDraws = 32767;

IncidenceCell CellAt(double theta, double phi) {
  double k[3];
  IncidenceDirection(theta, phi, k);
  return CellOf(k[0], k[1], k[2]);
}

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(Expectation, EveryDrawOfALinearRowAtNormalIncidence) {
  tqln::test::TableContents t = tqln::test::LinearPolarTable(0.3);
  tqln::test::SetUniformAzimuth(t);
  const auto set = tqln::test::InMemoryTableSet(t);
  const DirectionExpectation e = ExpectDirections(*set, CellAt(0, 0));
  ASSERT_EQ(e.neighbours.size(), 1u);
  EXPECT_EQ(e.neighbours[0].number, 101);
  EXPECT_EQ(e.neighbours[0].acceptance, 1.0);
  EXPECT_EQ(e.acceptedShare, 1.0);
  // One angle per draw value, each as likely: from E = 1 on theta = 0.3 E
  // = 30 i / 32767 for the draw value i.
  ASSERT_EQ(e.angles.size(), 32767u);
  for (double m : e.angleMasses) EXPECT_NEAR(m, 1 / kDraws, 1e-18);
  EXPECT_NEAR(e.angles.back(), 30.0, 1e-12);
  EXPECT_NEAR(e.angles[16383 - 1], 30.0 * 16383 / kDraws, 1e-12);
  EXPECT_NEAR(e.AngleQuantile(0.5), 30.0 * 16384 / kDraws, 1e-12);
  // Band r (angles r to r + 1) holds the draws with r <= 30 i / 32767 < r + 1.
  for (int r = 1; r < 30; ++r) {
    const double first = std::ceil(r * kDraws / 30), last = std::ceil((r + 1) * kDraws / 30) - 1;
    EXPECT_NEAR(e.bands[r].share, (last - first + 1) / kDraws, 1e-12) << r;
    EXPECT_NEAR(Sum(e.bands[r].masses), 1.0, 1e-12);
    // Bins of about 1/4096 of the band each; the azimuth is uniform.
    EXPECT_NEAR(static_cast<double>(e.bands[r].masses.size()), kAzimuthBinsPerBand, 2);
  }
  EXPECT_EQ(e.bands[35].share, 0.0);
  EXPECT_NEAR(e.pooled.masses[1800], 0.1 / 360, 1 / kDraws);  // 179.95 to 180.05: 9 or 10 of the azimuth draws
  EXPECT_FALSE(e.mayFallBelowSurface);
}

TEST(Expectation, RefusalsOfMissingTablesAndOfTablesThatAreNotNumbers) {
  tqln::test::TableContents sound = tqln::test::LinearPolarTable(0.3);
  tqln::test::SetUniformAzimuth(sound);
  // At 22 degrees the upper polar nodes are no tables: 40 % of the calls.
  {
    const auto set = tqln::test::InMemoryTableSet(sound);
    const DirectionExpectation e = ExpectDirections(*set, CellAt(22, 40));
    EXPECT_NEAR(e.refusedByChoiceShare, 0.4, 1e-12);
    EXPECT_NEAR(e.acceptedShare, 0.6, 1e-12);
    EXPECT_EQ(e.refusedBySamplerShare, 0.0);
  }
  // A polar row of NaN: every attempt restarts, every call that picks it is
  // refused.
  tqln::test::TableContents nan = sound;
  nan.polar.fill(kNaN);
  {
    const auto set = tqln::test::InMemoryTableSet([&](int number) { return number == 303 ? nan : sound; });
    const DirectionExpectation e = ExpectDirections(*set, CellAt(12.5, 40));
    EXPECT_NEAR(e.refusedBySamplerShare, 1.0 / 6, 1e-12);  // 303's bilinear weight
    EXPECT_NEAR(e.acceptedShare, 5.0 / 6, 1e-12);
    EXPECT_EQ(e.neighbours[0].acceptance, 0.0);
    EXPECT_EQ(e.neighbours[0].badDraws, 1.0);
  }
  // Every angle 5.5 degrees but the first percent, spread over the cone: the
  // azimuth row 5 of NaN leaves only the draws whose angle stays below 5,
  // 2 asin(sqrt(E) sin 2.75) < 5, E < (sin 2.5 / sin 2.75)^2, draw values up
  // to 270. An attempt succeeds with 270/32767 times the chance of two
  // nonzero draws, and a call has 1001 attempts.
  tqln::test::TableContents narrow = tqln::test::ConstantPolarTable(5.5);
  tqln::test::SetUniformAzimuth(narrow);
  for (int c = 0; c < kAzimuthColumnCount; ++c) narrow.At(5, c) = std::numeric_limits<float>::quiet_NaN();
  {
    const double limit = std::pow(std::sin(2.5 * kRadiansPerDegree) / std::sin(2.75 * kRadiansPerDegree), 2) * kDraws / 100;
    ASSERT_EQ(std::floor(limit), 270);
    const auto set = tqln::test::InMemoryTableSet(narrow);
    const DirectionExpectation e = ExpectDirections(*set, CellAt(0, 0));
    const double success = 270 / kDraws * std::pow(32767.0 / 32768.0, 2);
    EXPECT_NEAR(e.neighbours[0].acceptance, 1 - std::pow(1 - success, 1001), 1e-12);
    EXPECT_NEAR(e.neighbours[0].badDraws, 1 - 270 / kDraws, 1e-15);
    ASSERT_EQ(e.angles.size(), 270u);
    EXPECT_LT(e.angles.back(), 5.0);
    EXPECT_EQ(e.bands[5].share, 0.0);
  }
}

TEST(Expectation, WideAnglesAreSeenFoldedAsTheTiltMakesThem) {
  // Inside the cone limit S = sqrt(1 - s2) >= 0, so a drawn 150 degrees
  // leaves 30 degrees from the ray; 100 degrees is beyond it and stays.
  tqln::test::TableContents t = tqln::test::ConstantPolarTable(150);
  tqln::test::SetConstantAzimuth(t, 10);
  for (int k = 1; k <= 100; ++k) t.polar[k] = k <= 50 ? 150 : 100;
  const auto set = tqln::test::InMemoryTableSet(t);
  const DirectionExpectation e = ExpectDirections(*set, CellAt(0, 0));
  // E from 1 to 50 (draw values 328 to 16383) gives 150, seen at 30.
  EXPECT_NEAR(e.AngleCdf(30 + 1e-9) - e.AngleCdf(30 - 1e-9), (16383 - 328 + 1) / kDraws, 1e-12);
  EXPECT_NEAR(e.AngleQuantile(0.75), 100, 1e-9);
  EXPECT_TRUE(e.mayFallBelowSurface);
}

TEST(DirectionFrame, ReadsBackTheSamplersAngleAndAzimuth) {
  // Each quadrant of incidence azimuth, so that both sign factors flip.
  for (double incidenceAzimuth : {40.0, 140.0, 220.0, 320.0}) {
    double k[3];
    IncidenceDirection(12.5, incidenceAzimuth, k);
    const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
    const DirectionFrame frame(k, cell.incidence);
    const double l = k[0], m = k[1], n = k[2], g = std::sqrt(n * n + l * l);
    for (double theta : {0.5, 7.0, 33.0}) {
      for (double phi : {10.0, 100.0, 200.0, 350.0}) {
        // The sampler's tilt: S k + a u1 + b u2.
        const double t = theta * kRadiansPerDegree, p = phi * kRadiansPerDegree;
        const double a = -(std::cos(p) * (std::sin(t) * cell.incidence.sl));
        const double b = std::sin(p) * (std::sin(t) * cell.incidence.sm);
        const double s = std::cos(t);
        const double d[3] = {(a * n - b * m * l) / g + s * l, b * g + s * m, s * n - (b * n * m + a * l) / g};
        EXPECT_NEAR(frame.Angle(d), theta, 1e-9);
        EXPECT_NEAR(frame.Azimuth(d), phi, 1e-9) << incidenceAzimuth << " " << theta << " " << phi;
      }
    }
  }
  EXPECT_EQ(NormalisedAzimuth(360 - 1e-12), 0.0);
  EXPECT_EQ(NormalisedAzimuth(-90), 270.0);
}

}  // namespace
}  // namespace tqln::tool::test
