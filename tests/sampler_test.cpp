// Drawing the scattered direction: the polar angle from the quantile row,
// the azimuth from its grid row, the tilt, restarts and their bound, the side
// test, the cone limit and everything a table can do wrong.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "plugin/ScatterCall.h"
#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tests/support/DataBlock.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/SeedSearch.h"
#include "tests/support/Seeds.h"
#include "tests/support/TableSetWriter.h"

namespace tqln::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kDeg = M_PI / 180;

// One whole call on an in-memory set: what the exported function does once
// the tables are loaded.
template <class Observer = NoObserver>
int Call(const ScatterTableSet& set, DataBlock& block, Observer&& observer = Observer{}) {
  CallState call;
  if (!BeginScatterCall(block.data(), call)) return kCallFailed;
  return FinishScatterCall(block.data(), call, set, observer);
}

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(Constants, AreWhatTheRuntimeComputes) {
  EXPECT_EQ(kPi, 4 * std::atan(1.0));
  EXPECT_EQ(kRadiansPerDegree, (4 * std::atan(1.0)) / 180);
  EXPECT_EQ(kConeLimit, std::sin(kRadiansPerDegree * 25));
}

TEST(PolarScatterAngle, InterpolatesTheQuantileRow) {
  PolarRow half{};
  for (int k = 0; k < kPolarQuantileCount; ++k) half[k] = k / 2.0;
  PolarRow topHeavy = {};
  topHeavy[1] = 2;
  topHeavy[99] = 10;
  topHeavy[100] = 77;
  struct Case {
    const char* what;
    const PolarRow& row;
    double e;
    double theta;
  };
  const Case cases[] = {
      {"between entries", half, 50.5, 25.25},
      {"just above 1", half, 1.25, 0.625},
      {"the top value", topHeavy, 100.0, 77.0},  // a whole E takes the entry itself
      {"just below the top", topHeavy, 99.5, 43.5},
      {"first percent, cone of p[1]", topHeavy, 0.25, 2 * std::asin(0.5 * std::sin(1 * kDeg)) / kDeg},
      {"first percent, close to the axis", topHeavy, 1e-4, 2 * std::asin(0.01 * std::sin(1 * kDeg)) / kDeg},
  };
  for (const Case& c : cases) EXPECT_NEAR(PolarScatterAngle(c.row, c.e), c.theta, 1e-12) << c.what;
  // Near the axis the cone spreads evenly over solid angle: theta ~ p[1] sqrt(E).
  EXPECT_NEAR(PolarScatterAngle(topHeavy, 0.25), 1.0, 1e-4);
}

TEST(AzimuthRowFor, GivesARowOnlyToUsableAngles) {
  struct Case {
    double theta;
    int row;
  };
  for (const Case c : {Case{kNaN, -1}, Case{kInf, -1}, Case{-kInf, -1}, Case{-0.5, -1}, Case{-1e-300, -1},
                       Case{-0.0, 0}, Case{0.0, 0}, Case{25.25, 25}, Case{49.999, 49}, Case{50.99, 50},
                       Case{51.0, 50}, Case{120.0, 50}, Case{1e300, 50}}) {
    EXPECT_EQ(AzimuthRowFor(c.theta), c.row) << c.theta;
  }
}

TEST(AzimuthAngle, InterpolatesTheGridRow) {
  float row[kAzimuthColumnCount];
  for (int c = 0; c < kAzimuthColumnCount; ++c) row[c] = 0.5f * c;
  row[kAzimuthColumnCount - 1] = 359.0f;
  struct Case {
    double d, phi;
  };
  for (const Case c : {Case{10.25, 5.125}, Case{0.5, 0.25}, Case{359.5, 0.5 * 179.5 + 0.5 * 359.0},
                       Case{360.0, 359.0}}) {  // a whole D takes the column itself
    EXPECT_NEAR(AzimuthAngle(row, c.d), c.phi, 1e-12) << c.d;
  }
}

// At normal incidence the result is (-sin t cos p, sin t sin p, cos t) for
// the drawn angles: here t = E / 5 degrees and p = D degrees.
TEST(SampleScatterDirection, NormalIncidenceGivesTheDrawnAngles) {
  const auto set = InMemoryTableSet(LinearPolarTable(0.2));
  int checked = 0;
  for (std::uint32_t i = 0; i < 500; ++i) {
    const auto seed = static_cast<std::uint32_t>(MixedSeed(i));
    const auto d = FirstDraws<4>(seed);
    if (d[0] == 0 || d[1] == 0 || d[2] == 0 || d[3] == 0) continue;
    const double e = 100 * (d[3] / 32767.0), phi = 360 * (d[2] / 32767.0) * kDeg;
    const double theta = (e >= 1 ? 0.2 * e : 2 * std::asin(std::sqrt(e) * std::sin(0.1 * kDeg)) / kDeg) * kDeg;
    DataBlock block;
    block.Seed(seed);
    ASSERT_EQ(Call(*set, block), 0);
    EXPECT_NEAR(block.slot[4], -std::sin(theta) * std::cos(phi), 1e-12);
    EXPECT_NEAR(block.slot[5], std::sin(theta) * std::sin(phi), 1e-12);
    EXPECT_NEAR(block.slot[6], std::cos(theta), 1e-12);
    ++checked;
  }
  EXPECT_GT(checked, 490);
}

// Away from normal incidence the tilt keeps the drawn angle to the incoming
// ray and the length of the vector.
TEST(SampleScatterDirection, TiltsByTheDrawnAngle) {
  for (const double theta : {0.5, 5.0, 17.0, 35.0}) {
    const auto set = InMemoryTableSet(ConstantPolarTable(theta));
    for (const auto& [ti, pi] : {std::pair{3.0, 10.0}, {12.0, 100.0}, {19.0, 200.0}, {8.0, 300.0}, {14.0, 45.0}}) {
      DataBlock block;
      block.Incidence(ti, pi).Seed(ti * 1000 + pi);
      const auto in = block.Direction();
      ASSERT_EQ(Call(*set, block), 0);
      const auto out = block.Direction();
      EXPECT_NEAR(Dot(out, out), 1.0, 1e-14);
      EXPECT_NEAR(std::acos(Dot(out, in)) / kDeg, theta, 1e-6) << ti << ", " << pi;
    }
  }
}

TEST(SampleScatterDirection, ZeroDrawsRestartTheAttempt) {
  const auto set = InMemoryTableSet(LinearPolarTable(0.2));
  struct Case {
    const char* what;
    int zeroAt;  // index of the zero draw; the table choice takes draws 0 and 1
    AttemptOutcome outcome;
    int nextAzimuthDraw;
  };
  for (const Case c : {Case{"azimuth draw", 2, AttemptOutcome::kZeroAzimuthDraw, 3},
                       Case{"polar draw", 3, AttemptOutcome::kZeroPolarDraw, 4}}) {
    const auto seed = FindSeed<7>([&](const std::array<int, 7>& d) {
      for (int k = 0; k < 7; ++k)
        if ((d[k] == 0) != (k == c.zeroAt)) return false;
      return true;
    });
    const auto draws = FirstDraws<7>(seed);
    RecordingObserver record;
    DataBlock block;
    block.Seed(seed);
    ASSERT_EQ(Call(*set, block, record), 0) << c.what;
    ASSERT_EQ(record.attempts.size(), 2u);
    EXPECT_EQ(record.attempts[0].outcome, c.outcome);
    // The attempt after the restart starts with a fresh azimuth draw: after
    // a zero polar draw, that attempt's azimuth draw is discarded.
    EXPECT_EQ(record.attempts[1].azimuthValue, draws[c.nextAzimuthDraw]);
    EXPECT_EQ(record.attempts[1].polarValue, draws[c.nextAzimuthDraw + 1]);
    EXPECT_EQ(record.attempts[1].restarts, 1);
    EXPECT_EQ(record.attempts[1].outcome, AttemptOutcome::kAccepted);
  }
}

TEST(SampleScatterDirection, RestartsOnlyOnDrawsThatGiveABadAngle) {
  // theta = k - 50 degrees: negative for the lower half of the draws, and
  // NaN for the first percent.
  TableContents table = LinearPolarTable(1.0);
  for (int k = 0; k < kPolarQuantileCount; ++k) table.polar[k] = k - 50.0;
  table.polar[1] = kNaN;
  const auto set = InMemoryTableSet(table);
  int restarted = 0;
  for (std::uint32_t i = 0; i < 300; ++i) {
    RecordingObserver record;
    DataBlock block;
    block.Seed(MixedSeed(i));
    ASSERT_EQ(Call(*set, block, record), 0);
    for (const AttemptSteps& a : record.attempts) {
      if (a.outcome == AttemptOutcome::kBadPolarAngle) {
        EXPECT_TRUE(std::isnan(a.theta) || a.theta < 0) << a.theta;
        ++restarted;
      } else if (a.outcome == AttemptOutcome::kAccepted) {
        EXPECT_GE(a.theta, 0);
      }
    }
  }
  EXPECT_GT(restarted, 100);
}

TEST(SampleScatterDirection, NormalAgainstTheRayEndsAfter1000Restarts) {
  const auto set = InMemoryTableSet(LinearPolarTable(0.2));
  DataBlock block;
  block.Normal(0, 0, -1).Seed(12345);
  const auto before = block.slot;
  RecordingObserver record;
  EXPECT_EQ(Call(*set, block, record), -1);
  // 1000 restarts and the attempt whose restart would have been the 1001st.
  EXPECT_EQ(record.Count(AttemptOutcome::kWrongSide) + record.Count(AttemptOutcome::kZeroAzimuthDraw) +
                record.Count(AttemptOutcome::kZeroPolarDraw),
            kMaxRestarts + 1);
  EXPECT_EQ(record.attempts.back().restarts, kMaxRestarts);
  EXPECT_EQ(record.outOfRestarts, 1);
  EXPECT_EQ(record.Count(AttemptOutcome::kAccepted), 0);
  for (const int s : {4, 5, 6}) EXPECT_EQ(block.slot[s], before[s]);
}

TEST(SampleScatterDirection, ASideProductOfZeroIsAccepted) {
  // phi = 0 puts the candidate in the x-z plane: its y is exactly 0, and
  // against a normal along y the side product is exactly 0.
  TableContents table = ConstantPolarTable(10.0);
  SetConstantAzimuth(table, 0.0f);
  const auto set = InMemoryTableSet(table);
  const Incidence normal{0, 0, 1, 1};
  const RayFrame ray{0, 0, 1, 0, 1, 0, 1, 1, 0};
  HostRandom random;
  random.Seed(3);
  double out[3] = {7, 7, 7};
  NoObserver none;
  ASSERT_TRUE(SampleScatterDirection(TableAt(*set, 0), normal, ray, random, out, none));
  EXPECT_EQ(out[1], 0.0);
  EXPECT_NEAR(out[0], -std::sin(10 * kDeg), 1e-15);
}

TEST(SampleScatterDirection, ConeLimitAndRowsPastTheGrid) {
  struct Case {
    const char* what;
    double theta;
    double normalZ;
    int result;
    double z;  // expected z at normal incidence
  };
  const Case cases[] = {
      {"inside the cone limit", 40.0, 1, 0, std::cos(40 * kDeg)},
      {"past the limit, forward", 60.0, 1, 0, std::cos(60 * kDeg)},
      // Back-scatter follows the table: S is the cosine of the drawn angle,
      // not sqrt(1 - s2), which would fold it forward.
      {"past the limit, backward", 120.0, -1, 0, std::cos(120 * kDeg)},
      // Beyond about 139.45 degrees s2 is within the cone limit again and
      // the tilt takes sqrt(1 - s2): the back-scatter folds forward, 150
      // degrees comes out as 30.
      {"small s2 near the back", 150.0, 1, 0, std::cos(30 * kDeg)},
  };
  for (const Case& c : cases) {
    // Row 50 alone says 90 degrees, every other row 0: angles of 51 degrees
    // or more take the last row.
    TableContents table = ConstantPolarTable(c.theta);
    SetConstantAzimuth(table, 0.0f);
    for (int col = 0; col < kAzimuthColumnCount; ++col) table.At(kLastAzimuthRow, col) = 90.0f;
    const auto set = InMemoryTableSet(table);
    DataBlock block;
    block.Normal(0, 0, c.normalZ).Seed(99);
    ASSERT_EQ(Call(*set, block), c.result) << c.what;
    if (c.result != 0) continue;
    const double phi = c.theta >= 51 ? 90 * kDeg : 0.0;
    const double sinTheta = std::sin(c.theta * kDeg);
    EXPECT_NEAR(block.slot[4], -sinTheta * std::cos(phi), 1e-12) << c.what;
    EXPECT_NEAR(block.slot[5], sinTheta * std::sin(phi), 1e-12) << c.what;
    EXPECT_NEAR(block.slot[6], c.z, 1e-12) << c.what;
  }
}

TEST(SampleScatterDirection, NeverAcceptsANonFiniteCandidate) {
  struct Case {
    const char* what;
    float azimuth;  // every grid entry
    double polarValue;
    bool ever;  // whether any call can succeed
  };
  const Case cases[] = {
      {"NaN azimuths", NAN, 10, false},
      {"infinite azimuths", INFINITY, 10, false},
      {"huge but finite azimuths", 3e38f, 10, true},
      {"infinite polar angles", 0, kInf, false},
      {"huge polar angles", 0, 1e300, true},
  };
  for (const Case& c : cases) {
    TableContents table = ConstantPolarTable(c.polarValue);
    SetConstantAzimuth(table, c.azimuth);
    const auto set = InMemoryTableSet(table);
    for (std::uint32_t i = 0; i < 20; ++i) {
      DataBlock block;
      block.Incidence(3, 40).Seed(MixedSeed(i));
      const auto before = block.slot;
      const int result = Call(*set, block);
      if (result == 0) {
        EXPECT_TRUE(c.ever) << c.what;
        for (const int s : {4, 5, 6}) EXPECT_TRUE(std::isfinite(block.slot[s])) << c.what;
      } else {
        EXPECT_FALSE(c.ever) << c.what;
        EXPECT_EQ(std::memcmp(&block.slot[4], &before[4], 3 * sizeof(double)), 0) << c.what;
      }
    }
  }
  // Infinite azimuths below 10 degrees, a third of the draws: those
  // candidates restart, and only finite directions come out.
  TableContents table = LinearPolarTable(0.3);
  for (int r = 0; r < 10; ++r)
    for (int col = 0; col < kAzimuthColumnCount; ++col) table.At(r, col) = INFINITY;
  const auto set = InMemoryTableSet(table);
  int accepted = 0;
  for (std::uint32_t i = 0; i < 200; ++i) {
    DataBlock block;
    block.Seed(MixedSeed(i));
    if (Call(*set, block) != 0) continue;
    ++accepted;
    for (const int s : {4, 5, 6}) ASSERT_TRUE(std::isfinite(block.slot[s]));
  }
  EXPECT_EQ(accepted, 200);
}

TEST(SampleScatterDirection, TransverseExcessRepeatsWithoutRestarting) {
  // A long incoming vector makes t2 > 1 for every candidate: the attempt is
  // repeated until the counter passes 1000, then taken as it is.
  const auto set = InMemoryTableSet(LinearPolarTable(0.01));
  DataBlock block;
  block.Ray(0.9, 0.9, 0.99).Seed(5);
  RecordingObserver record;
  ASSERT_EQ(Call(*set, block, record), 0);
  EXPECT_EQ(record.Count(AttemptOutcome::kTransverseTooLarge), kMaxAttemptCounter);
  const AttemptSteps& last = record.attempts.back();
  EXPECT_EQ(last.outcome, AttemptOutcome::kAccepted);
  EXPECT_EQ(last.counter, kMaxAttemptCounter + 1);
  EXPECT_EQ(last.restarts, 0);
  EXPECT_GT(last.t2, 1);

  // Each restart starts the counter again; the restarts stay bounded.
  DataBlock against;
  against.Ray(0.9, 0.9, 0.99).Normal(0, 0, -1).Seed(5);
  RecordingObserver many;
  EXPECT_EQ(Call(*set, against, many), -1);
  EXPECT_EQ(many.outOfRestarts, 1);
  EXPECT_EQ(many.Count(AttemptOutcome::kWrongSide) + many.Count(AttemptOutcome::kZeroAzimuthDraw) +
                many.Count(AttemptOutcome::kZeroPolarDraw),
            kMaxRestarts + 1);
  for (const AttemptSteps& a : many.attempts) {
    if (a.outcome == AttemptOutcome::kWrongSide) {
      ASSERT_EQ(a.counter, kMaxAttemptCounter + 1);
    } else if (a.outcome == AttemptOutcome::kTransverseTooLarge) {
      ASSERT_LE(a.counter, kMaxAttemptCounter);
    }
  }
  EXPECT_GT(many.Count(AttemptOutcome::kTransverseTooLarge), 900 * kMaxAttemptCounter);
}

// The frame the call computes for an incoming direction onto a +z surface.
RayFrame FrameOf(double l, double m, double n) {
  DataBlock block;
  block.Ray(l, m, n);
  CallState call;
  EXPECT_TRUE(BeginScatterCall(block.data(), call));
  return call.ray;
}

struct Ray {
  const char* what;
  double l, m, n;
};

// Incoming directions for which every candidate has an infinite or NaN part.
const Ray kNoFiniteCandidate[] = {
    {"l = 1e200: g overflows", 1e200, 0, 1},
    {"l infinite", -kInf, 0, 1},
    {"l NaN", kNaN, 0, 1},
    {"n NaN", 0, 0, kNaN},
    {"m infinite", 0.1, kInf, 0.99},
    {"m NaN", 0, kNaN, 1},
    {"l = n = 0: 1/g infinite", 0, 1, 0},
};

TEST(SampleScatterDirection, EndsAtOnceWhenNoCandidateCanBeFinite) {
  const auto set = InMemoryTableSet(LinearPolarTable(0.2));
  constexpr std::uint32_t kSeed = 77;
  for (const Ray& c : kNoFiniteCandidate) {
    HostRandom random;
    random.Seed(kSeed);
    double out[3] = {7, 7, 7};
    RecordingObserver record;
    EXPECT_FALSE(SampleScatterDirection(TableAt(*set, 0), Incidence{0, 0, 1, 1}, FrameOf(c.l, c.m, c.n), random,
                                        out, record))
        << c.what;
    // Not one draw, not one attempt.
    EXPECT_EQ(random.state, kSeed) << c.what;
    EXPECT_TRUE(record.attempts.empty()) << c.what;
    EXPECT_EQ(record.outOfRestarts, 0) << c.what;
    for (const double v : out) EXPECT_EQ(v, 7.0) << c.what;
  }
  // Long rays whose g is still finite are sampled as usual, t2 > 1 and all.
  for (const Ray& c : {Ray{"unit", 0, 0, 1}, Ray{"l = 1e150: g finite", 1e150, 0, 1}, Ray{"m = 1e300", 0, 1e300, 1}}) {
    HostRandom random;
    random.Seed(kSeed);
    double out[3] = {7, 7, 7};
    RecordingObserver record;
    SampleScatterDirection(TableAt(*set, 0), Incidence{0, 0, 1, 1}, FrameOf(c.l, c.m, c.n), random, out, record);
    EXPECT_FALSE(record.attempts.empty()) << c.what;
  }
}

// Why the early end changes no result: on such a frame no attempt is ever
// accepted, however the draws fall, with the counter past its bound (so that
// t2 no longer matters), within and beyond the cone limit, in every quadrant.
TEST(SampleScatterDirection, NoAttemptIsAcceptedWhenNoCandidateCanBeFinite) {
  for (const TableContents& table : {LinearPolarTable(0.2), ConstantPolarTable(60.0), ConstantPolarTable(150.0)}) {
    const auto set = InMemoryTableSet(table);
    for (const Ray& c : kNoFiniteCandidate) {
      const RayFrame ray = FrameOf(c.l, c.m, c.n);
      HostRandom random;
      random.Seed(5);
      int candidates = 0;
      for (int i = 0; i < 2000; ++i) {
        const Incidence incidence{0, 0, i % 2 ? 1.0 : -1.0, i % 4 < 2 ? 1.0 : -1.0};
        int counter = kMaxAttemptCounter;
        AttemptSteps step{};
        const AttemptOutcome outcome = Attempt(TableAt(*set, 0), incidence, ray, random, counter, step);
        ASSERT_NE(outcome, AttemptOutcome::kAccepted) << c.what;
        if (outcome != AttemptOutcome::kNotFinite) continue;
        ++candidates;
        ASSERT_FALSE(std::isfinite(step.x) && std::isfinite(step.y) && std::isfinite(step.z)) << c.what;
      }
      // Nearly every attempt makes a candidate: few draws are 0.
      EXPECT_GT(candidates, 1900) << c.what;
    }
  }
}

}  // namespace
}  // namespace tqln::test
