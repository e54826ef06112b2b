// What trace expects: the four neighbours of an incidence with their weights,
// and the scatter-angle distribution the sampler draws from a quantile row.
#include <gtest/gtest.h>

#include <cmath>

#include "scatter/SampleScatterDirection.h"
#include "tools/tqln7316/HostBlock.h"
#include "tools/tqln7316/TableMixture.h"

namespace tqln::tool::test {
namespace {

TEST(CellOf, FindsTheNeighboursAndTheirBilinearWeights) {
  struct Case {
    double theta, phi;
    int base;
    double weights[4];
    bool exists[4];
  };
  // P = 12.5, A = 40: fp = 0.5, fa = 2/3; P = 22: the upper polar nodes are
  // missing; on a node only the base table has weight.
  const Case cases[] = {
      {12.5, 40, 303, {1.0 / 6, 1.0 / 3, 1.0 / 6, 1.0 / 3}, {true, true, true, true}},
      {12.5, 180 + 40, 303, {1.0 / 6, 1.0 / 3, 1.0 / 6, 1.0 / 3}, {true, true, true, true}},
      {22, 0, 501, {0.6, 0, 0.4, 0}, {true, true, false, false}},
      {0, 0, 101, {1, 0, 0, 0}, {true, true, true, true}},
      {7.5, 90, 207, {0.5, 0, 0.5, 0}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    double k[3];
    IncidenceDirection(c.theta, c.phi, k);
    const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
    ASSERT_TRUE(cell.onGrid) << c.theta;
    EXPECT_EQ(cell.base, c.base) << c.theta << "," << c.phi;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(cell.neighbours[i].weight, c.weights[i], 1e-9) << c.theta << "," << c.phi << " corner " << i;
      EXPECT_EQ(cell.neighbours[i].exists, c.exists[i]) << c.theta << "," << c.phi << " corner " << i;
    }
  }
  double k[3];
  IncidenceDirection(25, 0, k);
  EXPECT_FALSE(CellOf(k[0], k[1], k[2]).onGrid);
  EXPECT_FALSE(CellOf(0, 0, -1).onGrid);
}

TEST(TableScatterAngleCdf, InvertsTheSamplersPolarAngle) {
  PolarRow p{};
  for (int k = 0; k <= 100; ++k) p[k] = k / 2.0 + (k > 60 ? (k - 60) * 0.3 : 0);
  p[40] = p[41] = 20.25;  // a flat step: a whole percent on one angle
  // Hand-worked: E = 50.5 gives 25.25 degrees with p[k] = k / 2.
  EXPECT_DOUBLE_EQ(TableScatterAngleCdf(p, 25.25), 0.505);
  EXPECT_EQ(TableScatterAngleCdf(p, 0), 0);
  EXPECT_EQ(TableScatterAngleCdf(p, p[100]), 1);
  // Everywhere else the CDF undoes the library's own polar angle.
  for (double e = 0.01; e < 100; e += 0.37) {
    if (e > 40 && e < 41) continue;
    EXPECT_NEAR(TableScatterAngleCdf(p, PolarScatterAngle(p, e)), e / 100, 1e-12) << "E " << e;
  }
  EXPECT_DOUBLE_EQ(TableScatterAngleCdf(p, 20.25), 0.41);  // the step's top
}

}  // namespace
}  // namespace tqln::tool::test
