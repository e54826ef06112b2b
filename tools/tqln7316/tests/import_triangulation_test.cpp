// Interpolation on the Delaunay triangulation: exact for linear values,
// nothing outside the points or in a gap (and none in a grid that only grows
// coarser), regular grids (all cocircular) cut into the right number of
// triangles, repeated points merged; the integrals of the values bridged
// linearly and logarithmically.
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

// Rings about the origin, `perRing` points each, at the radii given.
std::vector<PlanePoint> Rings(const std::vector<double>& radii, int perRing, double holeFrom = 0, double holeTo = 0) {
  std::vector<PlanePoint> points{{0, 0, 0}};
  for (double r : radii) {
    for (int k = 0; k < perRing; ++k) {
      const double a = 2 * std::acos(-1.0) * k / perRing;
      // A missing sector between the azimuths holeFrom and holeTo (radians).
      if (a > holeFrom && a < holeTo) continue;
      points.push_back({r * std::cos(a), r * std::sin(a), Linear(r * std::cos(a), r * std::sin(a))});
    }
  }
  return points;
}

TEST(Triangulation, AGridThatGrowsCoarserHasNoGapsAndAMissingSectorIsOne) {
  // A goniometer's grid in beta: dense rings near the peak, sparse ones
  // beyond, 36 azimuths each; against the global median side the sparse
  // part was all gaps.
  std::vector<double> radii;
  for (int i = 1; i <= 40; ++i) radii.push_back(0.0044 * i);
  for (double r : {0.34, 0.5, 0.64, 0.77, 0.87, 0.94, 0.98}) radii.push_back(r);
  Triangulation graded(Rings(radii, 36));
  graded.SetGapRatio(4);
  for (double r : {0.05, 0.2, 0.42, 0.7, 0.95}) {
    for (double a : {0.1, 1.3, 3.0, 5.0}) {
      double v = 0;
      ASSERT_TRUE(graded.Interpolate(r * std::cos(a), r * std::sin(a), v)) << "r " << r << " azimuth " << a;
      EXPECT_NEAR(v, Linear(r * std::cos(a), r * std::sin(a)), 1e-7);
    }
  }
  // The same grid without the azimuths from 60 to 150 degrees: inside the
  // sector there is nothing, though triangles span it, and outside it all.
  Triangulation holed(Rings(radii, 36, 1.0, 2.65));
  holed.SetGapRatio(4);
  double v = 0;
  EXPECT_TRUE(holed.Covers(0.4 * std::cos(1.8), 0.4 * std::sin(1.8)));
  EXPECT_FALSE(holed.Interpolate(0.4 * std::cos(1.8), 0.4 * std::sin(1.8), v));
  EXPECT_TRUE(holed.Interpolate(0.6 * std::cos(4.0), 0.6 * std::sin(4.0), v));
  EXPECT_FALSE(holed.Covers(1.1, 0));
}

TEST(Triangulation, IntegralsBridgeLinearlyAndLogarithmically) {
  // On the unit square's grid, a linear function's integral is exact, and
  // exp of one is integrated exactly when the points hold its logarithm:
  // the integral of e^(a x + b y + c) is e^c (e^a - 1)(e^b - 1) / (a b).
  struct Case {
    double a, b, c;
  };
  for (const Case k : {Case{2.0, -3.0, 1.0}, Case{1e-6, 2e-6, -1.0}, Case{0, 0, 0.5}, Case{40.0, -25.0, -10.0}}) {
    std::vector<PlanePoint> linear, logs;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const double x = 0.05 * i, y = 0.05 * j, ln = k.a * x + k.b * y + k.c;
        linear.push_back({x, y, ln});
        logs.push_back({x, y, ln});
      }
    }
    auto factor = [](double a) { return a == 0 ? 1.0 : std::expm1(a) / a; };
    const double expected = std::exp(k.c) * factor(k.a) * factor(k.b);
    EXPECT_NEAR(Triangulation(logs).ExpIntegral(), expected, 1e-7 * expected) << k.a << " " << k.b;
    EXPECT_NEAR(Triangulation(linear).Integral(), (k.a + k.b) / 2 + k.c, 1e-7);
  }
}

}  // namespace
}  // namespace tqln::tool::test
