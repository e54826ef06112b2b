// How two sets differ in what the plug-in draws, on tables whose draws are
// known by hand: polar rows p[k] = 0.2 k degrees (so the angles run to 20
// degrees, a twentieth of the draws in each degree from 1 on, and azimuth
// rows 21 to 50 are never read) with uniform azimuths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "host/TableShapes.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/SetDifference.h"

namespace tqln::tool {
namespace {

using host::TableContents;

constexpr double kDegreesPerPercent = 0.2;
// A share of the 32,767 equally likely draws is known to one draw.
constexpr double kDrawGrain = 1.0 / 32767;
// An azimuth row that no drawn angle reads.
constexpr int kUnreadRow = 40;

TableContents Sound() {
  TableContents t = host::LinearPolarTable(kDegreesPerPercent);
  host::SetUniformAzimuth(t);
  t.scalar = 0.75;
  return t;
}

// A set of sound tables with table `number` changed.
std::unique_ptr<ScatterTableSet> WithChanged(int number, const std::function<void(TableContents&)>& change) {
  return host::InMemoryTableSet([&](int n) {
    TableContents t = Sound();
    if (n == number) change(t);
    return t;
  });
}

TableDifference Compare(const std::function<void(TableContents&)>& changeA,
                        const std::function<void(TableContents&)>& changeB) {
  TableContents a = Sound(), b = Sound();
  changeA(a);
  changeB(b);
  const auto setA = host::InMemoryTableSet(a), setB = host::InMemoryTableSet(b);
  return CompareTables(TableAt(*setA, 0), TableAt(*setB, 0), 101);
}

const auto kUnchanged = [](TableContents&) {};

// A relative difference is taken over the larger of the two values, the same
// either way round: 0.2 and 0.25 differ by 0.05 / 0.25 = 0.2 (over the
// smaller value it would be 0.25).
TEST(SetDifference, RelativeDifferencesAreOverTheLargerValue) {
  const auto scalar = [](double s) { return [s](TableContents& t) { t.scalar = s; }; };
  for (const auto& [a, b] : {std::pair{0.2, 0.25}, std::pair{0.25, 0.2}, std::pair{-0.2, -0.25}}) {
    const TableDifference d = Compare(scalar(a), scalar(b));
    EXPECT_FALSE(d.sameBytes);
    EXPECT_EQ(d.thetaDistance, 0);
    EXPECT_EQ(d.azimuthDistance, 0);
    EXPECT_NEAR(d.Largest(), 0.2, 1e-15) << a << " and " << b;
  }
  // The mean angle of rows of 0.3 and 0.4 degrees a percent: 0.3 / 0.4
  // of each other but for the cone of the first percent.
  const auto slope = [](double degrees) {
    return [degrees](TableContents& t) { t.polar = host::LinearPolarTable(degrees).polar; };
  };
  const TableDifference d = Compare(slope(0.3), slope(0.4));
  EXPECT_NEAR(d.meanA / d.meanB, 0.75, 1e-4);
  EXPECT_NEAR(d.rmsA / d.rmsB, 0.75, 1e-4);
  EXPECT_GE(d.Largest(), 0.25 - 1e-4);
}

// The light a band gets weighs its azimuth distance: the drawn angles lie
// from 5 to 6 degrees on a twentieth of the draws, and every azimuth draw
// of that row at 180 degrees is half the turn away, KS 1/2, from uniform.
TEST(SetDifference, AnAzimuthRowWeighsWithTheLightItsBandGets) {
  const TableDifference d = Compare(kUnchanged, [](TableContents& t) {
    for (int c = 0; c < kAzimuthColumnCount; ++c) t.At(5, c) = 180.0f;
  });
  EXPECT_EQ(d.thetaDistance, 0);
  EXPECT_EQ(d.worstBand, 5);
  EXPECT_NEAR(d.worstBandDistance, 0.5, 2 * kDrawGrain);
  EXPECT_NEAR(d.azimuthDistance, 0.05 * 0.5, 2 * kDrawGrain);
  EXPECT_NEAR(d.Largest(), 0.5 * 0.05, 2 * kDrawGrain);
}

// Where the plug-in draws the same from other bits the tables do not
// differ; a value that is not a number always does, read or not.
TEST(SetDifference, BitsNoDrawReadsDifferOnlyWhenTheyAreNotNumbers) {
  struct Case {
    const char* name;
    float value;
    bool nonFinite;
  };
  for (const Case& c : {Case{"a finite value", 7.0f, false},
                        Case{"NaN", std::numeric_limits<float>::quiet_NaN(), true},
                        Case{"infinity", std::numeric_limits<float>::infinity(), true}}) {
    SCOPED_TRACE(c.name);
    const TableDifference d = Compare(kUnchanged, [&](TableContents& t) { t.At(kUnreadRow, 100) = c.value; });
    EXPECT_FALSE(d.sameBytes);
    EXPECT_EQ(d.nonFinite, c.nonFinite);
    EXPECT_EQ(d.Largest(), c.nonFinite ? HUGE_VAL : 0.0);
  }
}

// A set against another: a table beyond the tolerance is counted, and the
// ranking puts what the plug-in draws first, then the moments, then the
// scalar, and a value that is not a number before all.
TEST(SetDifference, TablesBeyondTheToleranceAreCountedAndRanked) {
  const auto base = host::InMemoryTableSet(Sound());
  // 0.75 against 1: a relative 0.25, exactly.
  const auto scalar = WithChanged(305, [](TableContents& t) { t.scalar = 1.0; });
  struct Case {
    double tolerance;
    int beyond;
  };
  for (const Case& c : {Case{0.25, 0}, Case{std::nextafter(0.25, 0.0), 1}, Case{0, 1}}) {
    const SetDifferences d = CompareSets(*base, *scalar, c.tolerance, 2);
    EXPECT_EQ(d.beyond, c.beyond) << "tolerance " << c.tolerance;
    EXPECT_EQ(d.same, kTableCount - 1);
    EXPECT_EQ(d.drawnSame, 0);
    EXPECT_EQ(d.ranked.front().number, 305);
    EXPECT_EQ(d.byPosition[TablePosition(305)].Largest(), 0.25);
  }
  const auto unread = WithChanged(101, [](TableContents& t) { t.At(kUnreadRow, 0) = 1.0f; });
  EXPECT_EQ(CompareSets(*base, *unread, 0, 2).drawnSame, 1);
  EXPECT_EQ(CompareSets(*base, *unread, 0, 2).beyond, 0);

  const auto several = host::InMemoryTableSet([](int n) {
    TableContents t = Sound();
    if (n == 202) t.scalar = 0.5;                                // the scalar only
    if (n == 303) t.polar = host::LinearPolarTable(0.3).polar;  // the draws
    if (n == 404) t.At(kUnreadRow, 0) = NAN;                     // not a number, never read
    return t;
  });
  const SetDifferences d = CompareSets(*base, *several, 1e300, 2);
  ASSERT_GE(d.ranked.size(), 3u);
  EXPECT_EQ(d.ranked[0].number, 404);
  EXPECT_EQ(d.ranked[1].number, 303);
  EXPECT_EQ(d.ranked[2].number, 202);
  EXPECT_EQ(d.beyond, 1);  // only the value that is not a number, at any tolerance
}

}  // namespace
}  // namespace tqln::tool
