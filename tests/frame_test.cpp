// The frame of every call, seen through the exported functions as the host
// sees them: the parameter name, seeding, the transmission report, slots 10
// and 12, the surface check and what the side test then makes of the normal.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/ScatterCall.h"
#include "scatter/HostRandom.h"
#include "scatter/SampleScatterDirection.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/SeedSearch.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParamNames, NamesTheTransmissionParameterOnlyForOne) {
  PluginLibrary plugin;
  struct Case {
    signed char parameter;
    const char* name;
  };
  for (const Case c : {Case{1, "Transmission"}, Case{0, ""}, Case{2, ""}, Case{-1, ""}, Case{127, ""}}) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = static_cast<char>(c.parameter);
    EXPECT_EQ(plugin.ParamNames(buffer), 0);
    EXPECT_STREQ(buffer, c.name) << "parameter " << int(c.parameter);
    // Nothing past the name and its terminator is touched.
    const std::size_t used = std::strlen(c.name) + 1;
    for (std::size_t i = used; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
  }
}

TEST(Generator, MatchesTheHostRuntimeSequence) {
  HostRandom random;
  random.Seed(1);
  for (const int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(random.Next(), expected);
  // Seed 0 starts from state 0: the first state is the increment 2531011.
  random.Seed(0);
  EXPECT_EQ(random.Next(), (2531011 >> 16) & 0x7FFF);
  // The state wraps modulo 2^32.
  random.Seed(0xFFFFFFFFu);
  EXPECT_EQ(random.Next(), static_cast<int>(((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF));
}

TEST(Seed, TruncatesTowardZeroAndKeepsTheLow32Bits) {
  struct Case {
    double slot;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {7.9, 7},
      {7.2, 7},
      {-0.9, 0},
      {-1.0, 4294967295u},
      {-7.9, 4294967289u},
      {4294967296.0 + 5, 5},       // 2^32 + 5
      {0x1p62 + 12288.0, 12288},   // large but inside the 64-bit range (spacing 1024)
      {-0x1p63, 0},                // -2^63: low bits all zero, in range
      {0x1p63, 0},                 // 2^63 is outside the signed range
      {-0x1p64, 0},
      {1e300, 0},
      {kNaN, 0},
      {kInf, 0},
      {-kInf, 0},
      {4.9e-324, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SeedFromSlot(c.slot), c.seed) << "slot 16 = " << c.slot;
}

TEST(Transmission, ValuesOutsideTheUnitIntervalReportOne) {
  struct Case {
    double slot;
    double reported;
  };
  for (const Case c : {Case{0.0, 1.0}, Case{-0.5, 1.0}, Case{1.5, 1.0}, Case{0.3, 0.3}, Case{1.0, 1.0},
                       Case{-0.0, 1.0}, Case{4.9e-324, 4.9e-324}, Case{kInf, 1.0}, Case{-kInf, 1.0}}) {
    EXPECT_EQ(ClampTransmission(c.slot), c.reported) << c.slot;
  }
  EXPECT_TRUE(std::isnan(ClampTransmission(kNaN)));
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTableSet(tables_.path(), LinearPolarTable(0.2)); }
  TempDir tables_;
  PluginLibrary plugin_;
};

TEST_F(FrameTest, WritesSlots10And12OnEveryCall) {
  struct Case {
    const char* what;
    double nz;
    double n;
    int result;
  };
  const Case cases[] = {
      {"accepted", 1.0, 1.0, 0},
      {"surface refused", 0.5, 1.0, -1},
      {"beyond the grid", 1.0, -1.0, -1},
  };
  for (const Case& c : cases) {
    for (const double t : {0.3, 1.5, kNaN}) {
      DataBlock block(tables_.str());
      block.Ray(0, 0, c.n).Normal(0, 0, c.nz).Transmission(t);
      block.slot[10] = -7;
      block.slot[12] = -7;
      EXPECT_EQ(plugin_.Scatter(block.data()), c.result) << c.what;
      EXPECT_EQ(block.slot[10], 1.0) << c.what;
      if (std::isnan(t)) {
        EXPECT_TRUE(std::isnan(block.slot[12])) << c.what;
      } else {
        EXPECT_EQ(block.slot[12], ClampTransmission(t)) << c.what;
      }
    }
  }
}

TEST_F(FrameTest, SeedsThatTruncateAlikeGiveTheSameDirection) {
  struct Pair {
    double a, b;
  };
  for (const Pair p : {Pair{7.9, 7.2}, Pair{-1.0, 4294967295.0}, Pair{kNaN, 0.0}, Pair{kInf, 0.0},
                       Pair{4294967296.0 + 3, 3.0}}) {
    DataBlock a(tables_.str()), b(tables_.str());
    a.Incidence(7, 20).Seed(p.a);
    b.Incidence(7, 20).Seed(p.b);
    ASSERT_EQ(plugin_.Scatter(a.data()), 0);
    ASSERT_EQ(plugin_.Scatter(b.data()), 0);
    EXPECT_EQ(a.Direction(), b.Direction()) << p.a << " and " << p.b;
  }
  // And different seeds scatter differently.
  DataBlock a(tables_.str()), b(tables_.str());
  a.Incidence(7, 20).Seed(7);
  b.Incidence(7, 20).Seed(8);
  ASSERT_EQ(plugin_.Scatter(a.data()), 0);
  ASSERT_EQ(plugin_.Scatter(b.data()), 0);
  EXPECT_NE(a.Direction(), b.Direction());
}

// What becomes of a ray along +z at seed 0 on each normal: refused by the
// surface check, scattered, or refused after the sampler ran out of
// restarts. The exported call shows the result and the slots; the same call
// in process, with an observer, shows which of the three it was.
TEST_F(FrameTest, SurfaceCheckAcceptsOnlyNormalsAlongZThenTheSideTestDecides) {
  enum class Verdict {
    kSurfaceRefused,  // -1 before any draw
    kScattered,       // 0, the first candidate accepted
    kOutOfRestarts,   // -1, every candidate restarted for `reason`
  };
  struct Case {
    double nz;
    Verdict verdict;
    AttemptOutcome reason;  // for kOutOfRestarts
  };
  const Case cases[] = {
      {0.99999989, Verdict::kSurfaceRefused, {}},
      {-0.99999989, Verdict::kSurfaceRefused, {}},
      {0.0, Verdict::kSurfaceRefused, {}},
      {0.9999999, Verdict::kScattered, {}},
      {1.0, Verdict::kScattered, {}},
      // The normal points against the ray: every candidate leaves with z > 0,
      // its side product is negative.
      {-0.9999999, Verdict::kOutOfRestarts, AttemptOutcome::kWrongSide},
      {-1.0, Verdict::kOutOfRestarts, AttemptOutcome::kWrongSide},
      // These pass the surface check (|nz| < 0.9999999 is false), and then
      // every side product is z * nz: NaN or infinite, never accepted.
      {kNaN, Verdict::kOutOfRestarts, AttemptOutcome::kNotFinite},
      {-kNaN, Verdict::kOutOfRestarts, AttemptOutcome::kNotFinite},
      {kInf, Verdict::kOutOfRestarts, AttemptOutcome::kNotFinite},
      {-kInf, Verdict::kOutOfRestarts, AttemptOutcome::kNotFinite},
  };

  // Seed 0: the table choice takes the first two draws (always table 101 at
  // normal incidence), the first attempt the next two. On these tables
  // (p[k] = 0.2 k, q[r][c] = c) it draws theta = E / 5 and phi = D degrees,
  // and at normal incidence the candidate is (-sin t cos p, sin t sin p, cos t).
  const auto draws = FirstDraws<4>(0);
  for (const int d : draws) ASSERT_NE(d, 0) << "seed 0 must not restart";
  const double e = 100 * (draws[3] / 32767.0);
  ASSERT_GE(e, 1.0) << "seed 0 must draw beyond the first percent's cone";
  const double theta = (e / 5) * M_PI / 180, phi = (360 * (draws[2] / 32767.0)) * M_PI / 180;
  const std::array<double, 3> scattered{-std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                        std::cos(theta)};

  const auto set = InMemoryTableSet(LinearPolarTable(0.2));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nz = " << c.nz);
    DataBlock block(tables_.str());
    block.Ray(0, 0, 1).Normal(0, 0, c.nz).Seed(0);
    DataBlock inProcess = block;
    const auto incoming = block.Direction();

    const int result = plugin_.Scatter(block.data());
    EXPECT_EQ(result, c.verdict == Verdict::kScattered ? 0 : -1);
    if (c.verdict == Verdict::kScattered) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(block.Direction()[i], scattered[i], 1e-12) << "component " << i;
    } else {
      EXPECT_EQ(block.Direction(), incoming);
    }

    RecordingObserver record;
    CallState call;
    const bool passes = BeginScatterCall(inProcess.data(), call);
    EXPECT_EQ(passes, c.verdict != Verdict::kSurfaceRefused);
    if (!passes) continue;
    EXPECT_EQ(FinishScatterCall(inProcess.data(), call, *set, record), result);
    EXPECT_EQ(inProcess.Direction(), block.Direction());
    ASSERT_EQ(record.choices.size(), 1u);
    EXPECT_EQ(record.choices[0].table, 101);
    ASSERT_FALSE(record.attempts.empty());
    if (c.verdict == Verdict::kScattered) {
      EXPECT_EQ(record.attempts.size(), 1u);
      EXPECT_EQ(record.attempts.back().outcome, AttemptOutcome::kAccepted);
      continue;
    }
    // The bound: 1000 restarts, and the attempt whose restart would have
    // been the 1001st. Only zero draws may restart for another reason.
    EXPECT_EQ(record.outOfRestarts, 1);
    EXPECT_EQ(record.attempts.size(), static_cast<std::size_t>(kMaxRestarts) + 1);
    EXPECT_EQ(record.attempts.back().restarts, kMaxRestarts);
    const int zeroDraws = record.Count(AttemptOutcome::kZeroAzimuthDraw) + record.Count(AttemptOutcome::kZeroPolarDraw);
    EXPECT_EQ(record.Count(c.reason) + zeroDraws, kMaxRestarts + 1);
    EXPECT_EQ(record.attempts.front().outcome, c.reason);
  }
}

// Incoming directions that can give no finite candidate, whichever stage
// refuses them: l = 1e200 overflows g, l = n = 0 makes 1/g infinite, and
// infinite or NaN components.
TEST_F(FrameTest, GarbageRaysFailAndLeaveTheirSlots) {
  struct Case {
    const char* what;
    double l, m, n;
  };
  const Case cases[] = {
      {"l = 1e200", 1e200, 0, 1},      {"l = 1e200, off the axis", 1e200, 0.1, 0.99},
      {"l = n = 0, m = 1", 0, 1, 0},   {"l = n = 0, m = -1", 0, -1, 0},
      {"l infinite", kInf, 0, 1},      {"l NaN", kNaN, 0, 1},
      {"m infinite", 0.1, -kInf, 0.99}, {"m NaN", 0, kNaN, 1},
      {"n infinite", 0, 0, kInf},      {"n NaN", 0.1, 0.1, kNaN},
  };
  for (const Case& c : cases) {
    DataBlock block(tables_.str());
    block.Ray(c.l, c.m, c.n).Seed(31).Transmission(0.3);
    block.slot[10] = block.slot[12] = -7;
    const DataBlock before = block;
    EXPECT_EQ(plugin_.Scatter(block.data()), -1) << c.what;
    EXPECT_EQ(std::memcmp(&block.slot[4], &before.slot[4], 3 * sizeof(double)), 0) << c.what;
    EXPECT_EQ(block.slot[10], 1.0) << c.what;
    EXPECT_EQ(block.slot[12], 0.3) << c.what;
  }
}

// Such a ray still loads the set when its call is the first to pass the
// surface check: which of two sets a later call scatters from tells.
TEST(GarbageRay, TheFirstCallPastTheSurfaceCheckLoadsTheSet) {
  TempDir first, second;
  WriteTableSet(first.path(), ConstantPolarTable(1.0));
  WriteTableSet(second.path(), ConstantPolarTable(3.0));
  for (const auto& [l, m] : {std::pair{1e200, 0.0}, {0.1, kInf}}) {
    PluginLibrary plugin;
    DataBlock garbage(first.str());
    garbage.Ray(l, m, 0.99);
    EXPECT_EQ(plugin.Scatter(garbage.data()), -1) << l << ", " << m;
    DataBlock good(second.str());
    ASSERT_EQ(plugin.Scatter(good.data()), 0);
    EXPECT_NEAR(std::acos(good.slot[kSlotDirectionZ]) * 180 / M_PI, 1.0, 1e-9) << l << ", " << m;
  }
}

}  // namespace
}  // namespace tqln::test
