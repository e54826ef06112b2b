// A tabulated intensity: bilinear between its points, rings integrated
// exactly, nothing beyond its top, and the turn closed at 360 degrees.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace tqln::tool::test
