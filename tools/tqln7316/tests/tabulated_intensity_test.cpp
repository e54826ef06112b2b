// A tabulated intensity: bilinear between its points, rings integrated
// exactly, nothing beyond its top, and the turn closed at 360 degrees. Its
// adaptive grid: as fine as a narrow lobe needs and no finer where the
// function is linear, a step chased only so far, noise stopped at the
// largest grid, and a reference that holds the function at the midpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/tqln7316/synthesis/AdaptiveTabulation.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::tool::test {
namespace {

const double kPi = std::acos(-1.0);

TEST(TabulatedIntensity, ReproducesWhatIsLinearBetweenItsPointsAndIntegratesRings) {
  // Linear in theta and, between whole degrees, in phi: 1 + theta + 0.01 *
  // (phi mod 90), a saw tooth of whole-degree corners.
  auto f = [](double theta, double phi) { return 1 + theta + 0.01 * std::fmod(phi, 90.0); };
  const TabulatedIntensity t(f, 100);
  EXPECT_DOUBLE_EQ(t.Top(), 100);
  for (double theta : {0.0, 0.0123, 0.7, 3.33, 55.55, 99.99}) {
    for (double phi : {0.0, 12.25, 89.5, 180.0, 359.5}) {
      const double expected = phi > 359 ? 1 + theta + 0.01 * (89 * (1 - (phi - 359)))  // back toward column 0
                              : std::fmod(phi, 90.0) > 89 ? 1 + theta + 0.01 * 89 * (1 - (std::fmod(phi, 90.0) - 89))
                                                          : f(theta, phi);
      const double r = phi * kPi / 180;
      EXPECT_NEAR(t.At(theta, std::cos(r), std::sin(r)), expected, 1e-9) << theta << "," << phi;
    }
    // The ring: 2 pi (1 + theta) + the saw tooth's mean 0.01 * 44.5 times 2 pi.
    EXPECT_NEAR(t.RingIntegral(theta), 2 * kPi * (1 + theta + 0.445), 1e-9) << theta;
  }
  EXPECT_EQ(t.At(100.5, 1, 0), 0);
  EXPECT_EQ(t.RingIntegral(100.5), 0);
  // Just below phi = 0 is the start of the turn, not its end extrapolated.
  EXPECT_NEAR(t.At(5, std::cos(-1e-17), std::sin(-1e-17)), f(5, 0), 1e-12);
}

// The rings of `f(theta, phi)`, as a function known only where it is
// evaluated gives them; `calls` counts the evaluations.
RingEvaluation RingsOf(double (*f)(double, double), int* calls = nullptr) {
  return [f, calls](const std::vector<double>& theta) {
    if (calls != nullptr) ++*calls;
    std::vector<double> values;
    for (const double t : theta) {
      for (int c = 0; c < TabulatedIntensity::kAzimuthPoints; ++c) values.push_back(f(t, c));
    }
    return values;
  };
}

// The ring integral of f at theta, exactly as the grid sums one.
double ExactRing(double (*f)(double, double), double theta) {
  double sum = 0;
  for (int c = 0; c < TabulatedIntensity::kAzimuthPoints; ++c) sum += f(theta, c);
  return sum * TabulatedIntensity::AzimuthStep();
}

TEST(AdaptiveTabulation, FollowsANarrowLobeAndLeavesWhatIsLinearAlone) {
  // Linear in theta: the start grid holds it already, and nothing is added.
  const auto linear = [](double theta, double phi) { return 2 + theta / 10 + phi / 360; };
  int calls = 0;
  const AdaptiveIntensity flat = TabulateAdaptively(RingsOf(linear, &calls), 100);
  EXPECT_LE(flat.grid->Rings(), TabulatedIntensity::ThetaPoints(100).size());
  EXPECT_EQ(calls, 2);  // the start, and one round of midpoints that all pass
  EXPECT_FALSE(flat.limited);

  // A lobe 0.01 degrees wide about 0.3 degrees, which the start grid (steps
  // of 10 % there) can't follow: the grid closes in to a fraction of its
  // width, and the interpolation holds it there.
  const auto lobe = [](double theta, double) {
    const double x = (theta - 0.3) / 0.01;
    return 1 / (1 + x * x);
  };
  const AdaptiveIntensity narrow = TabulateAdaptively(RingsOf(lobe), 100);
  EXPECT_LT(narrow.finestStep, 0.01 / 8);
  EXPECT_FALSE(narrow.limited);
  for (double theta = 0.28; theta < 0.32; theta += 0.000137) {
    EXPECT_NEAR(narrow.grid->RingIntegral(theta), ExactRing(lobe, theta), 2e-4 * ExactRing(lobe, theta)) << theta;
  }
}

TEST(AdaptiveTabulation, TheReferenceHoldsTheFunctionWhereTheGridInterpolates) {
  // A quadratic rises between rings faster than the line through them: at
  // the midpoints the reference holds the function's own ring, the grid its
  // interpolation, a little above.
  const auto quadratic = [](double theta, double) { return theta * theta; };
  const AdaptiveIntensity q = TabulateAdaptively(RingsOf(quadratic), 90);
  // Two rings of the start grid, 0.1 degrees apart beyond 10 degrees.
  const std::vector<double> start = TabulatedIntensity::ThetaPoints(90);
  const auto lo = std::lower_bound(start.begin(), start.end(), 50.0);
  const double mid = 0.5 * (lo[0] + lo[1]);
  EXPECT_DOUBLE_EQ(q.reference->RingIntegral(mid), ExactRing(quadratic, mid));
  EXPECT_GT(q.grid->RingIntegral(mid), ExactRing(quadratic, mid));
  EXPECT_NEAR(q.grid->RingIntegral(mid), ExactRing(quadratic, mid), kRingTolerance * ExactRing(quadratic, mid));
  // The reference shares the grid's values.
  EXPECT_EQ(q.reference->At(mid, 1, 0), q.grid->At(mid, 1, 0));
}

TEST(AdaptiveTabulation, AStepIsChasedOnlySoFarAndNoiseStopsAtTheLargestGrid) {
  const auto step = [](double theta, double) { return theta < 30.0123 ? 1.0 : 2.0; };
  const AdaptiveIntensity stepped = TabulateAdaptively(RingsOf(step), 90);
  EXPECT_FALSE(stepped.limited);
  EXPECT_LT(stepped.finestStep, 1e-6);
  EXPECT_GT(stepped.finestStep, 1e-8);
  EXPECT_LT(stepped.grid->Rings(), TabulatedIntensity::ThetaPoints(90).size() + 40);

  // Values with no relation between neighbouring rings.
  const auto noise = [](double theta, double phi) {
    std::uint64_t bits = static_cast<std::uint64_t>(theta * 1e12) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(phi);
    bits ^= bits >> 29;
    return 1 + static_cast<double>(bits % 1000) / 1000;
  };
  const AdaptiveIntensity noisy = TabulateAdaptively(RingsOf(noise), 90);
  EXPECT_TRUE(noisy.limited);
  EXPECT_LE(noisy.grid->Rings(), 10000u);
  // An evaluation that gives the wrong number of values is a fault of the caller.
  EXPECT_THROW(TabulateAdaptively([](const std::vector<double>&) { return std::vector<double>(7); }, 90), std::logic_error);
}

}  // namespace
}  // namespace tqln::tool::test
