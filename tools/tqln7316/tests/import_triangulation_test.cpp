// Interpolation on the Delaunay triangulation: exact for linear values,
// nothing outside the points or in a gap, regular grids (all cocircular)
// cut into the right number of triangles, repeated points merged.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/tqln7316/import/Triangulation.h"

namespace tqln::tool::test {
namespace {

double Linear(double x, double y) { return 2 * x - 3 * y + 1; }

TEST(Triangulation, LinearValuesAreReproducedInsideAndNothingOutside) {
  std::mt19937 engine(3);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<PlanePoint> points;
  for (int i = 0; i < 2000; ++i) {
    const double x = u(engine), y = u(engine);
    points.push_back({x, y, Linear(x, y)});
  }
  // The corners make the hull the square.
  for (double x : {-0.5, 0.5}) {
    for (double y : {-0.5, 0.5}) points.push_back({x, y, Linear(x, y)});
  }
  const Triangulation t(points);
  EXPECT_EQ(t.PointCount(), 2004u);
  for (int i = 0; i < 1000; ++i) {
    const double x = 0.999 * u(engine), y = 0.999 * u(engine);
    double v = 0;
    ASSERT_TRUE(t.Interpolate(x, y, v)) << x << "," << y;
    EXPECT_NEAR(v, Linear(x, y), 1e-7);
  }
  double v = 0;
  EXPECT_FALSE(t.Interpolate(0.6, 0, v));
  EXPECT_FALSE(t.Interpolate(0, -0.51, v));
}

TEST(Triangulation, RegularGridIsCutIntoTwoTrianglesASquare) {
  std::vector<PlanePoint> points;
  const int n = 30, m = 20;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) points.push_back({0.01 * i, 0.01 * j, Linear(0.01 * i, 0.01 * j)});
  }
  // The same points again: merged, their values averaged.
  points.push_back({0.05, 0.05, Linear(0.05, 0.05) + 1});
  const Triangulation t(points);
  EXPECT_EQ(t.PointCount(), static_cast<std::size_t>(n * m));
  EXPECT_EQ(t.TriangleCount(), static_cast<std::size_t>(2 * (n - 1) * (m - 1)));
  EXPECT_NEAR(t.MedianLongestSide(), 0.01 * std::sqrt(2.0), 1e-9);
  // Positions are rounded to 2 / 2^29, which moves a value by up to ~1e-8.
  double v = 0;
  ASSERT_TRUE(t.Interpolate(0.05, 0.05, v));
  EXPECT_NEAR(v, Linear(0.05, 0.05) + 0.5, 1e-7);
  ASSERT_TRUE(t.Interpolate(0.123, 0.077, v));
  EXPECT_NEAR(v, Linear(0.123, 0.077), 1e-7);
}

TEST(Triangulation, TrianglesAcrossAGapGiveNothing) {
  std::vector<PlanePoint> points;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const double x = 0.01 * i, y = 0.01 * j;
      // A hole of radius 0.1 around (0.2, 0.2).
      if (std::hypot(x - 0.2, y - 0.2) < 0.1) continue;
      points.push_back({x, y, Linear(x, y)});
    }
  }
  Triangulation t(points);
  double v = 0;
  EXPECT_TRUE(t.Interpolate(0.2, 0.2, v)) << "spanned by long triangles";
  t.SetLongestSide(4 * t.MedianLongestSide());
  EXPECT_FALSE(t.Interpolate(0.2, 0.2, v));
  EXPECT_TRUE(t.Interpolate(0.35, 0.05, v));
  EXPECT_NEAR(v, Linear(0.35, 0.05), 1e-7);
}

}  // namespace
}  // namespace tqln::tool::test
