// Classifying the incidence and choosing one of the four neighbouring tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "scatter/ChooseScatterTable.h"
#include "scatter/Incidence.h"
#include "tables/TableNumber.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/Seeds.h"
#include "tests/support/SeedSearch.h"
#include "tests/support/Statistics.h"
#include "tests/support/UnitDraws.h"

namespace tqln::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Degrees(double radians) { return radians * 180 / M_PI; }

// Chooses with the generator seeded as a call would seed it.
int Choose(const Incidence& incidence, std::uint32_t seed, TableChoiceSteps* steps = nullptr) {
  RecordingObserver keep;
  HostRandom random;
  random.Seed(seed);
  const int number = ChooseScatterTable(incidence, random, keep);
  if (steps != nullptr) *steps = keep.choices.back();
  return number;
}

// The generator step s -> 214013 s + 2531011 (mod 2^32) is a bijection,
// since the multiplier is odd; undone, it gives the state that a draw comes
// from. The inverse of the multiplier by Newton's iteration, x <- x (2 - a x),
// which doubles the number of correct low bits each time (3 to start with).
constexpr std::uint32_t kStepMultiplier = 214013u, kStepIncrement = 2531011u;
constexpr std::uint32_t InverseOf(std::uint32_t a) {
  std::uint32_t x = a;
  for (int i = 0; i < 4; ++i) x *= 2u - a * x;
  return x;
}
constexpr std::uint32_t kInverseMultiplier = InverseOf(kStepMultiplier);
static_assert(kStepMultiplier * kInverseMultiplier == 1u);

constexpr std::uint32_t StateBefore(std::uint32_t state) { return (state - kStepIncrement) * kInverseMultiplier; }

// A generator whose next two draws are given by one of them; the other is
// whatever non-zero value follows (a 0 would be drawn again). The state that
// yields a value v holds v in bits 16 to 30; its other bits are free.
struct TwoDraws {
  HostRandom random;
  int first, second;
};
TwoDraws WithDraw(int which, int value) {
  for (std::uint32_t low = 0;; ++low) {
    HostRandom random;
    random.state = (static_cast<std::uint32_t>(value) << 16) | low;
    for (int step = 0; step <= which; ++step) random.state = StateBefore(random.state);
    HostRandom copy = random;
    const int first = copy.Next(), second = copy.Next();
    if (first != 0 && second != 0) return {random, first, second};
  }
}

TEST(TableNumber, MapsNumbersToPositions) {
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    EXPECT_TRUE(IsTableNumber(number));
    EXPECT_EQ(TablePosition(number), position);
    EXPECT_EQ(TablePosition(number), number - 93 * (number / 100) - 8);
  }
  for (const int number : {0, 100, 108, 199, 200, 208, 500, 508, 601, 607, 1101, -101}) {
    EXPECT_FALSE(IsTableNumber(number)) << number;
  }
}

TEST(ClassifyIncidence, FoldsTheAzimuthAndKeepsTheQuadrant) {
  struct Case {
    double l, m;
    double azimuth, sl, sm;
  };
  const double a = Degrees(std::atan(2.0));  // 63.43 degrees
  const Case cases[] = {
      {0.1, 0.2, a, 1, 1},      {-0.1, 0.2, a, -1, 1},   {0.1, -0.2, a, 1, -1}, {-0.1, -0.2, a, -1, -1},
      {-0.2, 0.0, 0, -1, 1},    {0.2, 0.0, 0, 1, 1},     {0.0, 0.2, 90, 1, 1},  {0.0, -0.2, 90, 1, -1},
      {-0.0, -0.2, 90, 1, -1},  // a negative zero counts as positive
  };
  for (const Case& c : cases) {
    const double n = std::sqrt(1 - c.l * c.l - c.m * c.m);
    const Incidence in = ClassifyIncidence(c.l, c.m, n);
    EXPECT_NEAR(in.polar, Degrees(std::atan2(std::hypot(c.l, c.m), n)), 1e-9) << c.l << ", " << c.m;
    EXPECT_NEAR(in.azimuth, c.azimuth, 1e-12) << c.l << ", " << c.m;
    EXPECT_EQ(in.sl, c.sl) << c.l << ", " << c.m;
    EXPECT_EQ(in.sm, c.sm) << c.l << ", " << c.m;
  }
}

TEST(ClassifyIncidence, BelowAThousandthOfADegreeIsNormalIncidence) {
  // 0.0009 degrees off the axis with a negative l and m: l and m are not
  // looked at.
  const double t = 0.0009 * M_PI / 180;
  for (const Incidence in : {ClassifyIncidence(0, 0, 1), ClassifyIncidence(-std::sin(t) * 0.6, -std::sin(t) * 0.8, std::cos(t))}) {
    EXPECT_EQ(in.polar, 0.0);
    EXPECT_EQ(in.azimuth, 0.0);
    EXPECT_EQ(in.sl, 1.0);
    EXPECT_EQ(in.sm, 1.0);
  }
  const double u = 0.0011 * M_PI / 180;
  const Incidence off = ClassifyIncidence(-std::sin(u), 0, std::cos(u));
  EXPECT_NEAR(off.polar, 0.0011, 1e-6);
  EXPECT_EQ(off.sl, -1.0);
}

TEST(ChooseScatterTable, NodesAndCellEdgesAreDeterministic) {
  struct Case {
    const char* what;
    Incidence incidence;
    int table;
  };
  const Case cases[] = {
      {"normal incidence", {0, 0, 1, 1}, 101},
      {"exactly on a node", {10, 30, 1, 1}, 303},
      {"on the last nodes", {20, 90, 1, 1}, 507},
      {"a folded azimuth of 90 degrees", {7, 90, 1, 1}, -2},  // polar random, azimuth always 7
      {"25 degrees", {25, 0, 1, 1}, -1},
      {"far beyond the grid", {60, 45, 1, 1}, -1},
      {"toward -z", {180, 0, 1, 1}, -1},
      {"NaN polar angle", {kNaN, 0, 1, 1}, -1},
      {"NaN azimuth", {10, kNaN, 1, 1}, -1},
      {"infinite polar angle", {INFINITY, 0, 1, 1}, -1},
  };
  for (const Case& c : cases) {
    for (std::uint32_t i = 0; i < 2000; ++i) {
      const int number = Choose(c.incidence, static_cast<std::uint32_t>(MixedSeed(i)));
      if (c.table == -2) {
        ASSERT_TRUE(number == 207 || number == 307) << c.what << ": " << number;
      } else {
        ASSERT_EQ(number, c.table) << c.what;
      }
    }
  }
}

TEST(ChooseScatterTable, AlwaysMakesBothDrawsFirst) {
  for (const Incidence in : {Incidence{0, 0, 1, 1}, Incidence{kNaN, kNaN, 1, 1}, Incidence{40, 10, 1, 1}}) {
    for (std::uint32_t seed : {1u, 77u, 4000000000u}) {
      HostRandom expected;
      expected.Seed(seed);
      if (expected.Next() == 0 || expected.Next() == 0) continue;
      HostRandom random;
      random.Seed(seed);
      NoObserver none;
      ChooseScatterTable(in, random, none);
      EXPECT_EQ(random.state, expected.state) << in.polar;
    }
  }
}

TEST(ChooseScatterTable, RedrawsZeroAtOnce) {
  // A seed whose first draw is 0: r1 comes from the second draw.
  const auto seed = FindSeed<3>([](const std::array<int, 3>& d) { return d[0] == 0 && d[1] != 0 && d[2] != 0; });
  const auto draws = FirstDraws<3>(seed);
  TableChoiceSteps steps{};
  Choose(Incidence{12.5, 40, 1, 1}, seed, &steps);
  EXPECT_EQ(steps.zeroRedraws, 1);
  EXPECT_EQ(steps.r1Value, draws[1]);
  EXPECT_EQ(steps.r2Value, draws[2]);
}

TEST(ChooseScatterTable, AHairBelowANodeMovesUpUnlessTheDrawIsOne) {
  // cos 5 degrees classifies just below the 5-degree node.
  const Incidence in = ClassifyIncidence(std::sin(5 * M_PI / 180), 0, std::cos(5 * M_PI / 180));
  ASSERT_LT(in.polar, 5.0);
  ASSERT_GT(in.polar, 4.9999999);
  const auto top = FindSeed<2>([](const std::array<int, 2>& d) { return d[0] == kRandMax && d[1] != 0; });
  EXPECT_EQ(Choose(in, top), 101);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const auto seed = static_cast<std::uint32_t>(MixedSeed(i));
    const auto d = FirstDraws<2>(seed);
    if (d[0] == kRandMax || d[0] == 0) continue;
    EXPECT_EQ(Choose(in, seed), 201);
  }
}

TEST(ChooseScatterTable, FailsBetween20And25DegreesWhenTheDrawFallsBelowTheFraction) {
  // P = 22: fp = 0.4, the upper polar node would be 6xx.
  const Incidence in{22, 50, 1, 1};
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const auto seed = static_cast<std::uint32_t>(MixedSeed(i));
    TableChoiceSteps steps{};
    const int number = Choose(in, seed, &steps);
    ASSERT_NEAR(steps.fp, 0.4, 1e-12);
    if (steps.fp > steps.r1) {
      ASSERT_EQ(number, -1);
    } else {
      ASSERT_TRUE(number == 504 || number == 505) << number;
    }
  }
}

TEST(ChooseScatterTable, PicksTheFourCornersWithBilinearProbabilities) {
  struct Case {
    Incidence incidence;
    std::array<int, 4> tables;  // lower/lower, lower/upper azimuth, upper polar/lower, upper/upper
  };
  const Case cases[] = {
      {{12.5, 40, 1, 1}, {303, 304, 403, 404}},  // fp = 1/2, fa = 2/3: 1/6, 1/3, 1/6, 1/3
      {{1.0, 89.0, 1, 1}, {106, 107, 206, 207}},
      {{22.0, 7.5, 1, 1}, {501, 502, -1, -1}},   // the upper polar node is missing
  };
  for (const Case& c : cases) {
    const double fp = (c.incidence.polar - 5 * std::floor(c.incidence.polar / 5)) * 0.2;
    const double fa = (c.incidence.azimuth - 15 * std::floor(c.incidence.azimuth / 15)) / 15;
    const double up = ProbabilityDrawBelow(fp), right = ProbabilityDrawBelow(fa);
    const std::array<double, 4> expected{(1 - up) * (1 - right), (1 - up) * right, up * (1 - right), up * right};
    std::map<int, double> counts;
    constexpr int kCalls = 200000;
    for (int i = 0; i < kCalls; ++i) ++counts[Choose(c.incidence, static_cast<std::uint32_t>(MixedSeed(i)))];
    std::vector<double> observed, probabilities;
    std::map<int, double> merged;  // -1 may stand for two corners
    for (int k = 0; k < 4; ++k) merged[c.tables[k]] += expected[k];
    for (const auto& [number, p] : merged) {
      observed.push_back(counts[number]);
      probabilities.push_back(p);
      counts.erase(number);
    }
    EXPECT_TRUE(counts.empty()) << "a table outside the cell was chosen";
    const ChiSquareResult r = ChiSquareTest(observed, probabilities);
    EXPECT_GT(r.pValue, kSignificance) << "P = " << c.incidence.polar << ", A = " << c.incidence.azimuth << ": " << r.Describe();
  }
}

TEST(ChooseScatterTable, EachGeneratorValueTakesTheUpperNodeExactlyWhenItLiesBelowTheFraction) {
  // P = 12.5, A = 40: fp = 1/2 and fa = 2/3. A draw k / 32767 lies below 1/2
  // for k <= 16383 (2k < 32767) and below 2/3 for k <= 21844 (3k < 65534):
  // of the 32767 non-zero values, 16383 take the upper polar node as r1 and
  // 21844 the upper azimuth node as r2. Each value in turn is made the draw
  // r1 (then r2) of the choice, with a known non-zero value for the other.
  constexpr int kLastBelowHalf = 16383, kLastBelowTwoThirds = 21844;
  const Incidence in{12.5, 40, 1, 1};
  auto expected = [](int r1, int r2) { return 303 + (r1 <= kLastBelowHalf ? 100 : 0) + (r2 <= kLastBelowTwoThirds ? 1 : 0); };
  int upperPolar = 0, upperAzimuth = 0;
  for (int k = 1; k <= kRandMax; ++k) {
    for (const int which : {0, 1}) {
      TwoDraws draws = WithDraw(which, k);
      ASSERT_EQ(which == 0 ? draws.first : draws.second, k);
      NoObserver none;
      const int number = ChooseScatterTable(in, draws.random, none);
      ASSERT_EQ(number, expected(draws.first, draws.second)) << "r1 = " << draws.first << ", r2 = " << draws.second;
      if (which == 0) upperPolar += number / 100 == 4;
      if (which == 1) upperAzimuth += number % 100 == 4;
    }
  }
  EXPECT_EQ(upperPolar, kLastBelowHalf);
  EXPECT_EQ(upperAzimuth, kLastBelowTwoThirds);
}

}  // namespace
}  // namespace tqln::test
