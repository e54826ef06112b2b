// The verdict on a trace's counts, made on counts and expectations laid out
// by hand: each test of the family judged at the family's level shared
// among the tests that were made, and the verdict of a set that serves its
// incidence badly, on either side of the share of refused calls where it
// is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "host/TableShapes.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"

namespace tqln::tool {
namespace {

constexpr std::uint64_t kRays = 10000;

// A run whose every test passes but table usage: two neighbours of weight
// 1/2, every call accepted, the scatter angles split over two bins as
// expected, and `bands` bands of azimuth as expected too. `moved` calls of
// the second neighbour went to the first, which gives the usage a
// chi-square of 4 moved^2 / rays on one degree of freedom.
struct Run {
  DirectionExpectation expectation;
  TraceTallies tallies;
  TraceCounts counts;
};

Run RunOf(std::uint64_t moved, int bands, double refusedShare = 0) {
  Run run;
  DirectionExpectation& e = run.expectation;
  for (const int number : {303, 304}) {
    NeighbourExpectation n;
    n.number = number;
    n.weight = 0.5;
    n.exists = true;
    n.acceptance = 1;
    e.neighbours.push_back(n);
  }
  e.refusedBySamplerShare = refusedShare;
  e.angles = {1.0, 2.0};
  e.angleEdges = {1.5};
  e.angleMasses = {0.5, 0.5};
  e.pooled.masses = {1.0};
  for (int b = 0; b < kAzimuthRowCount; ++b) e.bands[b].masses = {0.5, 0.5};
  TraceTallies& t = run.tallies;
  t = TraceTallies::For(e);
  t.picked = {kRays / 2 + moved, kRays / 2 - moved, 0};
  t.accepted = t.picked;
  t.angleCounts = {kRays / 2, kRays / 2};
  for (int b = 0; b < bands; ++b) t.bandCounts[b] = {kMinRaysPerTest / 2, kMinRaysPerTest / 2};
  run.counts.rays = static_cast<long long>(kRays);
  run.counts.accepted = static_cast<long long>(kRays);
  return run;
}

TraceVerdict Judge(const Run& run) {
  return JudgeTrace(run.expectation, run.tallies, run.counts, SeedMode::kRandom);
}

const TestResult& UsageOf(const TraceVerdict& v) {
  for (const TestResult& t : v.tests) {
    if (t.key == "usage") return t;
  }
  throw std::logic_error("no usage test");
}

// Usage, the sampler's refusals and the scatter angle are 3 tests, each band
// one more; a correct plug-in fails any of them once in 10^6 runs when each
// is held to 10^-6 / tests. Held to 10^-6 alone, a correct plug-in would
// fail as many times more often as there are tests. The p-values lie a
// fifth or more from the levels.
TEST(TraceVerdict, EachTestIsHeldToItsShareOfTheFamilysLevel) {
  struct Case {
    std::uint64_t moved;
    int bands;
    bool passes;
  };
  const Case cases[] = {
      {250, 0, true},   // p = 5.7e-7: below 1e-6, but above 1e-6 / 3
      {258, 0, false},  // p = 2.5e-7: below 1e-6 / 3
      {258, 2, true},   // the same, among 5 tests: above 1e-6 / 5
      {262, 2, false},  // p = 1.6e-7: below 1e-6 / 5
      {0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.moved << " moved, " << c.bands << " bands");
    const TraceVerdict v = Judge(RunOf(c.moved, c.bands));
    ASSERT_EQ(v.tests.size(), 3u + c.bands);
    EXPECT_DOUBLE_EQ(v.testLevel, stats::kSignificance / static_cast<double>(v.tests.size()));
    // Chi-square on one degree of freedom: P(X > x) = erfc(sqrt(x / 2)).
    const double chiSquare = 4.0 * static_cast<double>(c.moved * c.moved) / kRays;
    const TestResult& usage = UsageOf(v);
    EXPECT_NEAR(usage.statistic, chiSquare, 1e-9);
    EXPECT_NEAR(usage.pValue, std::erfc(std::sqrt(chiSquare / 2)), 1e-6 * usage.pValue);
    EXPECT_EQ(usage.passed, c.passes);
    EXPECT_EQ(v.passed, c.passes) << v.headline;
    for (const TestResult& t : v.tests) {
      if (t.key != "usage") {
        EXPECT_TRUE(t.passed) << t.name;
      }
    }
  }
}

// A run whose tests pass still fails where the tables make the sampler
// refuse more than half of the calls: the host gets too few of its rays.
TEST(TraceVerdict, ASetThatRefusesMoreThanHalfTheCallsServesBadly) {
  struct Case {
    double refused;
    bool badly;
  };
  const Case cases[] = {
      {0, false},
      {0.49, false},
      {0.5, false},
      {std::nextafter(0.5, 1.0), true},
      {0.51, true},
      {5.0 / 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.refused << " refused");
    const TraceVerdict v = Judge(RunOf(0, 0, c.refused));
    for (const TestResult& t : v.tests) EXPECT_TRUE(t.passed) << t.name;
    EXPECT_EQ(v.servedBadly.empty(), !c.badly) << v.servedBadly;
    EXPECT_EQ(v.passed, !c.badly);
    if (c.badly) {
      EXPECT_NE(v.servedBadly.find(fmt::format("badly: {:.0f}% of the calls are refused", 100 * c.refused)),
                std::string::npos)
          << v.servedBadly;
      EXPECT_NE(v.headline.find("(all 3 tests pass), but most calls are refused"), std::string::npos) << v.headline;
    }
  }
  // With a failed test as well, the headline says both.
  const TraceVerdict both = Judge(RunOf(300, 0, 0.6));
  EXPECT_FALSE(both.passed);
  EXPECT_NE(both.headline.find("do NOT follow the tables. And most calls are refused."), std::string::npos)
      << both.headline;
}

// The share comes from the expectation of the set: at 12.5,40 the corners
// 303, 304, 403 and 404 are picked with the bilinear weights 1/6, 1/3, 1/6
// and 1/3, and a table that is not a number refuses every call that picks
// it. Counts as the expectation has them pass every test.
TEST(TraceVerdict, TablesThatAreNotNumbersAroundTheIncidenceServeItBadly) {
  host::TableContents sound = host::LinearPolarTable(0.2);
  host::SetUniformAzimuth(sound);
  host::TableContents broken = sound;
  broken.polar.fill(std::numeric_limits<double>::quiet_NaN());
  struct Case {
    std::set<int> broken;
    double refused;
    bool badly;
  };
  const Case cases[] = {
      {{303}, 1.0 / 6, false},
      {{303, 403}, 1.0 / 3, false},
      {{304, 404}, 2.0 / 3, true},
      {{303, 304, 404}, 5.0 / 6, true},
  };
  double k[3];
  host::IncidenceDirection(12.5, 40, k);
  const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.broken.size() << " tables broken, " << c.refused << " refused");
    const auto set = host::InMemoryTableSet([&](int number) { return c.broken.count(number) ? broken : sound; });
    const DirectionExpectation e = ExpectDirections(*set, cell, TracedRayFrame(k, 1.0), 4);
    EXPECT_NEAR(e.refusedBySamplerShare, c.refused, 1e-12);
    // 6 * 10^4 calls, each neighbour picked as often as its weight says.
    constexpr double kCalls = 60000;
    TraceTallies t = TraceTallies::For(e);
    TraceCounts counts;
    counts.rays = static_cast<long long>(kCalls);
    for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
      const NeighbourExpectation& n = e.neighbours[i];
      t.picked[i] = static_cast<std::uint64_t>(std::llround(kCalls * n.weight));
      t.accepted[i] = static_cast<std::uint64_t>(std::llround(kCalls * n.weight * n.acceptance));
      counts.accepted += static_cast<long long>(t.accepted[i]);
    }
    // Rounded along the cumulative masses, so that the counts stay within
    // one ray of the expected distribution everywhere.
    double below = 0;
    long long countedBelow = 0;
    for (std::size_t i = 0; i < e.angleMasses.size(); ++i) {
      below += e.angleMasses[i];
      const long long counted = std::llround(static_cast<double>(counts.accepted) * below);
      t.angleCounts[i] = static_cast<std::uint64_t>(counted - countedBelow);
      countedBelow = counted;
    }
    const TraceVerdict v = JudgeTrace(e, t, counts, SeedMode::kRandom);
    for (const TestResult& test : v.tests) EXPECT_TRUE(test.passed) << test.name << ": p = " << test.pValue;
    EXPECT_EQ(v.servedBadly.empty(), !c.badly) << v.servedBadly;
    EXPECT_EQ(v.passed, !c.badly) << v.headline;
  }
}

}  // namespace
}  // namespace tqln::tool
