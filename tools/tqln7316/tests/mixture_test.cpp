// What trace expects: the four neighbours of an incidence with their weights,
// and the scatter-angle distribution the sampler draws from a quantile row.
#include <gtest/gtest.h>

#include <cmath>

#include "scatter/SampleScatterDirection.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/analysis/TableMixture.h"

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

}  // namespace
}  // namespace tqln::tool::test
