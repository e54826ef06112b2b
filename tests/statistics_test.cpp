// Over many calls with unrelated seeds, the plug-in's directions follow its
// tables: the scatter angle the polar quantile row, the azimuth the grid row
// of that angle, and the table choice the bilinear weights. Each test is a
// chi-square test of binned directions against probabilities worked out
// independently from the tables and the generator's 32767 non-zero values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/Seeds.h"
#include "tests/support/Statistics.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitDraws.h"

namespace tqln::test {
namespace {

const double kDeg = M_PI / 180;

std::size_t CellOf(const std::vector<double>& edges, double value) {
  const auto it = std::upper_bound(edges.begin(), edges.end(), value);
  return static_cast<std::size_t>(std::clamp<long>(it - edges.begin() - 1, 0, static_cast<long>(edges.size()) - 2));
}

TEST(SamplerStatistics, ScatterAngleFollowsThePolarQuantileRow) {
  // Quantiles of an angle whose distribution thins out: p[k] = 30 sqrt(k/100).
  TableContents table = LinearPolarTable(0.0);
  for (int k = 0; k < kPolarQuantileCount; ++k) table.polar[k] = 30 * std::sqrt(k / 100.0);
  TempDir dir;
  WriteTableSet(dir.path(), table);
  PluginLibrary plugin;

  // Cells: the first percent split into ten cells of equal solid angle inside
  // the cone of p[1], then one cell per percent.
  constexpr int kConeCells = 10;
  std::vector<double> edges;
  const double half = table.polar[1] / 2 * kDeg;
  for (int i = 0; i < kConeCells; ++i) edges.push_back(2 * std::asin(std::sqrt(i / 10.0) * std::sin(half)) / kDeg);
  for (int k = 1; k <= 100; ++k) edges.push_back(table.polar[k]);
  const auto probabilities = DrawProbabilities(kConeCells + 99, [](double u) {
    const double e = 100 * u;
    if (e < 1) return static_cast<int>(e * kConeCells);
    return kConeCells + std::min(static_cast<int>(e), 99) - 1;
  });

  std::vector<double> observed(probabilities.size(), 0.0);
  constexpr int kCalls = 200000;
  for (int i = 0; i < kCalls; ++i) {
    DataBlock block(dir.str());
    block.Seed(MixedSeed(i));
    ASSERT_EQ(plugin.Scatter(block.data()), 0);
    ++observed[CellOf(edges, std::acos(block.slot[6]) / kDeg)];
  }
  const ChiSquareResult r = ChiSquareTest(observed, probabilities);
  EXPECT_GT(r.pValue, kSignificance) << r.Describe();
}

TEST(SamplerStatistics, AzimuthFollowsTheGridRowOfTheScatterAngle) {
  // Scatter angles 5 to 15 degrees; each row its own azimuth law,
  // q[r][c] = 360 (c/360)^(0.5 + r/10).
  TableContents table = LinearPolarTable(0.1);
  for (int k = 0; k < kPolarQuantileCount; ++k) table.polar[k] = 5 + k / 10.0;
  auto exponent = [](int row) { return 0.5 + row / 10.0; };
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c)
      table.At(r, c) = static_cast<float>(360 * std::pow(c / 360.0, exponent(r)));
  TempDir dir;
  WriteTableSet(dir.path(), table);
  PluginLibrary plugin;

  constexpr int kCells = 36;  // ten grid columns each
  const std::vector<int> rows = {5, 9, 14};
  std::vector<std::vector<double>> observed(rows.size(), std::vector<double>(kCells, 0.0));
  constexpr int kCalls = 300000;
  for (int i = 0; i < kCalls; ++i) {
    DataBlock block(dir.str());
    block.Seed(MixedSeed(i));
    ASSERT_EQ(plugin.Scatter(block.data()), 0);
    const double theta = std::acos(block.slot[6]) / kDeg;
    double phi = std::atan2(block.slot[5], -block.slot[4]) / kDeg;
    if (phi < 0) phi += 360;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (static_cast<int>(std::floor(theta)) != rows[j]) continue;
      // Invert the row's law to find the grid column, then its cell.
      const double column = 360 * std::pow(phi / 360, 1 / exponent(rows[j]));
      ++observed[j][static_cast<std::size_t>(std::clamp(static_cast<int>(column / 10), 0, kCells - 1))];
    }
  }
  const auto probabilities = DrawProbabilities(kCells, [](double u) { return std::min(static_cast<int>(360 * u / 10), kCells - 1); });
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const ChiSquareResult r = ChiSquareTest(observed[j], probabilities);
    EXPECT_GT(r.pValue, kSignificance) << "row " << rows[j] << ": " << r.Describe();
  }
}

TEST(SamplerStatistics, TableChoiceFollowsTheBilinearWeights) {
  // Each corner table of the cell around P = 12.5, A = 40 scatters at its
  // own azimuth, which tells from the direction which table was used.
  const int corners[] = {303, 304, 403, 404};
  const float azimuths[] = {20, 110, 200, 290};
  TempDir dir;
  WriteTableSet(dir.path(), [&](int number) {
    TableContents table = ConstantPolarTable(4.0);
    for (int i = 0; i < 4; ++i)
      if (corners[i] == number) SetConstantAzimuth(table, azimuths[i]);
    return table;
  });
  PluginLibrary plugin;
  const double fp = 0.5, fa = 2.0 / 3;
  const double up = ProbabilityDrawBelow(fp), right = ProbabilityDrawBelow(fa);
  const std::vector<double> probabilities = {(1 - up) * (1 - right), (1 - up) * right, up * (1 - right), up * right};

  std::vector<double> observed(4, 0.0);
  constexpr int kCalls = 100000;
  for (int i = 0; i < kCalls; ++i) {
    DataBlock block(dir.str());
    block.Incidence(12.5, 40).Seed(MixedSeed(i));
    const double l = block.slot[4], m = block.slot[5], n = block.slot[6];
    ASSERT_EQ(plugin.Scatter(block.data()), 0);
    // The azimuth about the incoming ray in its frame u1 = (n, 0, -l)/g,
    // u2 = (-lm, g^2, -mn)/g: a = out.u1 = -cos(phi) sin(theta), b = out.u2.
    const double g = std::hypot(n, l);
    const double a = (block.slot[4] * n - block.slot[6] * l) / g;
    const double b = (-block.slot[4] * l * m + block.slot[5] * g * g - block.slot[6] * m * n) / g;
    double phi = std::atan2(b, -a) / kDeg;
    if (phi < 0) phi += 360;
    const int corner = static_cast<int>(std::lround((phi - 20) / 90)) % 4;
    ASSERT_NEAR(phi, azimuths[corner], 1e-6);
    ++observed[static_cast<std::size_t>(corner)];
  }
  const ChiSquareResult r = ChiSquareTest(observed, probabilities);
  EXPECT_GT(r.pValue, kSignificance) << r.Describe();
}

TEST(SamplerStatistics, RefusesBetween20And25DegreesWithTheUpperWeight) {
  TempDir dir;
  WriteTableSet(dir.path(), ConstantPolarTable(3.0));
  PluginLibrary plugin;
  for (const double polar : {21.0, 22.0, 24.5}) {
    std::vector<double> observed(2, 0.0);  // accepted, refused
    constexpr int kCalls = 50000;
    double n = 0;
    for (int i = 0; i < kCalls; ++i) {
      DataBlock block(dir.str());
      block.Incidence(polar, 33).Seed(MixedSeed(i));
      n = block.slot[6];
      ++observed[plugin.Scatter(block.data()) == 0 ? 0 : 1];
    }
    const double fp = (std::acos(n) / kDeg - 20) * 0.2;
    const double refused = ProbabilityDrawBelow(fp);
    const ChiSquareResult r = ChiSquareTest(observed, {1 - refused, refused});
    EXPECT_GT(r.pValue, kSignificance) << polar << " degrees: " << r.Describe();
  }
}

TEST(ChiSquareHarness, RejectsWhatItShouldAndKeepsWhatItShould) {
  // Known quantiles of the chi-square distribution.
  EXPECT_NEAR(UpperIncompleteGammaQ(1.0 / 2, 3.841458820694124 / 2), 0.05, 1e-9);  // 1 dof
  EXPECT_NEAR(UpperIncompleteGammaQ(10.0 / 2, 18.307038053275146 / 2), 0.05, 1e-9);  // 10 dof
  EXPECT_NEAR(UpperIncompleteGammaQ(50.0 / 2, 86.66091 / 2), 0.001, 1e-6);  // 50 dof
  // A fair split passes; a 1 % bias on 100,000 draws does not.
  EXPECT_GT(ChiSquareTest({50100, 49900}, {0.5, 0.5}).pValue, 0.1);
  EXPECT_LT(ChiSquareTest({51000, 49000}, {0.5, 0.5}).pValue, kSignificance);
  // Observing what cannot happen fails outright.
  EXPECT_EQ(ChiSquareTest({10, 1}, {1, 0}).pValue, 0.0);
}

}  // namespace
}  // namespace tqln::test
