// What trace expects of the plug-in, worked out from the tables: the angles
// the draws can give and their weights, the refusals that missing tables
// and tables that are not numbers cause, the azimuth bands, and the frame in
// which a direction's angle and azimuth are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "plugin/ScatterCall.h"
#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tests/support/TableSetWriter.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/RayArguments.h"

namespace tqln::tool::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDraws = 32767;

// What trace expects of rays at incidence (theta, phi) onto a surface of
// normal (0, 0, normalZ).
DirectionExpectation ExpectAt(const ScatterTableSet& set, double theta, double phi, double normalZ = 1) {
  double k[3];
  IncidenceDirection(theta, phi, k);
  return ExpectDirections(set, CellOf(k[0], k[1], k[2]), TracedRayFrame(k, normalZ));
}

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(Expectation, EveryDrawOfALinearRowAtNormalIncidence) {
  tqln::test::TableContents t = tqln::test::LinearPolarTable(0.3);
  tqln::test::SetUniformAzimuth(t);
  const auto set = tqln::test::InMemoryTableSet(t);
  const DirectionExpectation e = ExpectAt(*set, 0, 0);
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
  EXPECT_EQ(e.neighbours[0].belowSurface, 0.0);
}

TEST(Expectation, RefusalsOfMissingTablesAndOfTablesThatAreNotNumbers) {
  tqln::test::TableContents sound = tqln::test::LinearPolarTable(0.3);
  tqln::test::SetUniformAzimuth(sound);
  // At 22 degrees the upper polar nodes are no tables: 40 % of the calls.
  {
    const auto set = tqln::test::InMemoryTableSet(sound);
    const DirectionExpectation e = ExpectAt(*set, 22, 40);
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
    const DirectionExpectation e = ExpectAt(*set, 12.5, 40);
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
    const DirectionExpectation e = ExpectAt(*set, 0, 0);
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
  // leaves 30 degrees from the ray; 100 degrees is beyond it and stays, below
  // a surface that faces the ray, above one that faces away.
  tqln::test::TableContents t = tqln::test::ConstantPolarTable(150);
  tqln::test::SetConstantAzimuth(t, 10);
  for (int k = 1; k <= 100; ++k) t.polar[k] = k <= 50 ? 150 : 100;
  const auto set = tqln::test::InMemoryTableSet(t);
  // E from 1 to 50 (draw values 328 to 16383) gives 150, seen at 30; from
  // 51 on (16712 to 32767) 100. In between the angle falls from 150 to 100:
  // down to the cone limit's 139.45 (E up to 50.21, values 16384 to 16452)
  // it is seen folded, beyond (16453 to 16711) it stays. The first percent
  // spreads over 0 to 150 degrees; between 90 and 139.45 degrees (E from
  // 0.5 / sin^2(75) to sin^2(69.73) / sin^2(75): values 176 to 309) it
  // stays too. A surface facing the ray takes the folded and those up to 90
  // degrees; one facing away the others.
  const double at150 = 16383 - 328 + 1, at100 = 32767 - 16712 + 1;
  const double stayingBeyond = (16711 - 16453 + 1) + at100 + (309 - 176 + 1);
  const DirectionExpectation up = ExpectAt(*set, 0, 0);
  EXPECT_NEAR(up.neighbours[0].belowSurface, stayingBeyond / kDraws, 1e-15);
  EXPECT_NEAR(up.AngleCdf(30 + 1e-9) - up.AngleCdf(30 - 1e-9), at150 / (kDraws - stayingBeyond), 1e-12);
  EXPECT_LE(up.AngleQuantile(1.0), 90);
  EXPECT_EQ(up.acceptedShare, 1.0);
  const DirectionExpectation down = ExpectAt(*set, 0, 0, -1);
  EXPECT_NEAR(down.neighbours[0].belowSurface, 1 - stayingBeyond / kDraws, 1e-15);
  EXPECT_NEAR(down.AngleCdf(100 + 1e-9) - down.AngleCdf(100 - 1e-9), at100 / stayingBeyond, 1e-12);
  EXPECT_EQ(down.AngleCdf(90), 0.0);
}

// The fates of the azimuth draws of one angle, found one draw at a time by
// the library's tilt and tests, for comparison with the search.
DrawFates EveryDrawOneByOne(double theta, const float (&row)[kAzimuthColumnCount], const Incidence& incidence,
                            const RayFrame& ray) {
  DrawFates fates;
  for (int j = 1; j <= 32767; ++j) {
    const double phi = AzimuthAngle(row, 360 * UnitDraw(j));
    if (!std::isfinite(phi)) continue;
    AttemptSteps step{};
    TiltCandidate(theta, phi, incidence, ray, step);
    const AttemptOutcome outcome = JudgeCandidate(step, ray, true);
    if (outcome == AttemptOutcome::kAccepted) {
      ++fates.accepted;
      continue;
    }
    if (outcome == AttemptOutcome::kTransverseTooLarge) ++fates.drawnAgain;
    if (!fates.refused.empty() && fates.refused.back().last + 1 == j) fates.refused.back().last = j;
    else fates.refused.push_back({j, j});
  }
  return fates;
}

TEST(Expectation, TheSideTestRefusesTheAzimuthDrawsOfOneArc) {
  // At incidence P a candidate of scatter angle theta (S = cos theta) has
  // z = cos(theta) cos(P) + sin(theta) sin(P) cos(psi), psi its azimuth
  // about the ray measured from the plane of incidence; with psi uniform a
  // share acos(cot(theta) cot(P)) / pi of them has z < 0.
  const double p = 20;
  double k[3];
  IncidenceDirection(p, 30, k);
  const Incidence incidence = ClassifyIncidence(k[0], k[1], k[2]);
  struct Row {
    const char* name;
    float (*value)(int column);
  };
  const Row rows[] = {
      {"one turn", [](int c) { return static_cast<float>(c); }},
      {"one turn backward", [](int c) { return static_cast<float>(360 - c); }},  // not ordered: draw by draw
      {"two turns", [](int c) { return static_cast<float>(2 * c); }},
  };
  // 70 = 90 - P touches z = 0 at one azimuth; 100 lies beyond the cone limit.
  for (const Row& r : rows) {
    float row[kAzimuthColumnCount];
    for (int c = 0; c < kAzimuthColumnCount; ++c) row[c] = r.value(c);
    for (double theta : {30.0, 70.0, 75.0, 80.0, 89.0, 100.0}) {
      for (double normalZ : {1.0, -1.0}) {
        const RayFrame ray = TracedRayFrame(k, normalZ);
        const DrawFates found = JudgeAzimuthDraws(theta, row, incidence, ray);
        const DrawFates each = EveryDrawOneByOne(theta, row, incidence, ray);
        SCOPED_TRACE(::testing::Message() << r.name << ", theta " << theta << ", normal " << normalZ);
        EXPECT_EQ(found.accepted, each.accepted);
        EXPECT_EQ(found.drawnAgain, each.drawnAgain);
        ASSERT_EQ(found.refused.size(), each.refused.size());
        for (std::size_t i = 0; i < found.refused.size(); ++i) {
          EXPECT_EQ(found.refused[i].first, each.refused[i].first);
          EXPECT_EQ(found.refused[i].last, each.refused[i].last);
        }
        const double t = theta * kRadiansPerDegree;
        const double y = std::cos(t) / std::sin(t) / std::tan(p * kRadiansPerDegree);
        const double below = y >= 1 ? 0 : std::acos(y) / std::acos(-1.0);
        const double accepted = normalZ > 0 ? 1 - below : below;
        EXPECT_NEAR(found.accepted / kDraws, accepted, 2 / kDraws);
      }
    }
  }
}

TEST(Expectation, ANormalFacingAwayRefusesEveryCall) {
  // Angles up to 30 degrees at normal incidence all leave toward +z: a
  // surface whose normal is -z takes none of them, and every call that
  // picks the table runs out of restarts.
  tqln::test::TableContents t = tqln::test::LinearPolarTable(0.3);
  const auto set = tqln::test::InMemoryTableSet(t);
  const DirectionExpectation e = ExpectAt(*set, 0, 0, -1);
  EXPECT_EQ(e.acceptedShare, 0.0);
  EXPECT_EQ(e.refusedBySamplerShare, 1.0);
  EXPECT_EQ(e.neighbours[0].acceptance, 0.0);
  EXPECT_EQ(e.neighbours[0].belowSurface, 1.0);
  EXPECT_TRUE(e.angles.empty());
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
