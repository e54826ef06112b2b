// The frame of the tilt and its inverse: a direction the sampler makes from
// a table's (theta, phi) maps back to that (theta, phi), at incidences in
// every quadrant, within the cone limit and beyond it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "plugin/ScatterCall.h"
#include "scatter/ScatterFrame.h"
#include "tests/support/DataBlock.h"
#include "tests/support/RecordingObserver.h"

namespace tqln::test {
namespace {

// Every table: polar entries spread to 110 degrees (the largest scatter
// angle a ray at 20 degrees can take into its hemisphere) and azimuth rows
// that cover the turn, so that the draws reach every part of the frame.
std::unique_ptr<ScatterTableSet> SpreadTables() {
  auto set = std::make_unique<ScatterTableSet>();
  for (int t = 0; t < kTableCount; ++t) {
    for (int k = 0; k < kPolarQuantileCount; ++k) set->polar[t][k] = 1.1 * k;
    for (int r = 0; r < kAzimuthRowCount; ++r) {
      for (int c = 0; c < kAzimuthColumnCount; ++c) set->azimuth[t][r][c] = static_cast<float>(c);
    }
    set->scalar[t] = 0;
  }
  return set;
}

TEST(ScatterFrame, DirectionsOfTheSamplerMapBackToTheirTableAngles) {
  const auto set = SpreadTables();
  // Incidences in all four quadrants, on the axes and at normal incidence.
  const double incidences[][2] = {{0, 0},  {12.5, 40}, {20, 135}, {7, 200}, {18, 290},
                                  {10, 0}, {15, 90},   {5, 180},  {19.9, 270}};
  int compared = 0, beyondCone = 0;
  for (const auto& inc : incidences) {
    for (double seed = 1; seed <= 400; ++seed) {
      DataBlock block;
      block.Incidence(inc[0], inc[1]).Seed(seed * 7919);
      RecordingObserver observer;
      CallState call;
      ASSERT_TRUE(BeginScatterCall(block.data(), call));
      if (FinishScatterCall(block.data(), call, *set, observer) != kCallSucceeded) continue;
      const AttemptSteps& drawn = observer.attempts.back();
      ASSERT_EQ(drawn.outcome, AttemptOutcome::kAccepted);
      const Incidence incidence = observer.incidences.back();
      const auto out = block.Direction();
      const FrameAxes frame = AxesOf(call.ray);
      const Direction d{out[0], out[1], out[2]};
      EXPECT_NEAR(AngleBetween(frame.k, d), drawn.theta, 1e-9) << "incidence " << inc[0] << "," << inc[1] << " seed " << seed;
      // Along the ray the azimuth means nothing.
      if (drawn.theta > 1e-6) {
        const double dphi = std::remainder(TableAzimuthOf(frame, incidence, d) - drawn.phi, 360.0);
        EXPECT_NEAR(dphi, 0, 1e-7) << "incidence " << inc[0] << "," << inc[1] << " seed " << seed << " theta "
                                   << drawn.theta;
      }
      ++compared;
      beyondCone += drawn.beyondConeLimit;
    }
  }
  EXPECT_GT(compared, 3000);
  EXPECT_GT(beyondCone, 300) << "the tilt with S = cos(theta) is covered too";
}

TEST(ScatterFrame, TransversePartsInvertTheTilt) {
  // At normal incidence u1 = +x and u2 = +y.
  const RayFrame normal = MakeRayFrame(0, 0, 1, 0, 0, 1);
  const Direction d = TiltDirection(normal, 0.3, -0.4, std::sqrt(1 - 0.25));
  EXPECT_DOUBLE_EQ(d.x, 0.3);
  EXPECT_DOUBLE_EQ(d.y, -0.4);
  double a = 0, b = 0;
  const double k[3] = {std::sin(0.3) * std::cos(2.0), std::sin(0.3) * std::sin(2.0), std::cos(0.3)};
  const RayFrame oblique = MakeRayFrame(k[0], k[1], k[2], 0, 0, 1);
  const FrameAxes axes = AxesOf(oblique);
  const Direction tilted = TiltDirection(oblique, -0.2, 0.1, std::sqrt(1 - 0.05));
  TransverseParts(axes, tilted, a, b);
  EXPECT_NEAR(a, -0.2, 1e-15);
  EXPECT_NEAR(b, 0.1, 1e-15);
  // The tools' sum along the axes is the sampler's tilt, but for rounding.
  const Direction summed = InFrame(axes, -0.2, 0.1, std::sqrt(1 - 0.05));
  EXPECT_NEAR(summed.x, tilted.x, 1e-15);
  EXPECT_NEAR(summed.y, tilted.y, 1e-15);
  EXPECT_NEAR(summed.z, tilted.z, 1e-15);
  // The incoming direction itself has no transverse part and scatter angle 0.
  TransverseParts(axes, axes.k, a, b);
  EXPECT_NEAR(a, 0, 1e-15);
  EXPECT_NEAR(b, 0, 1e-15);
  EXPECT_EQ(AngleBetween(axes.k, axes.k), 0);
}

}  // namespace
}  // namespace tqln::test
