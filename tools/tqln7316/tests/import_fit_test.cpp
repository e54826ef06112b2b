// The lobe fit: parameters of known surfaces recovered from their values,
// clean and with noise, and the refusal of too few samples.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/tqln7316/import/LobeFit.h"

namespace tqln::tool::test {
namespace {

// Distances as a goniometer's grid gives them at normal incidence: rho =
// sin(theta_s) from 0.5 to 85 degrees, each several times.
std::vector<LobeFitPoint> Points(const ModelParameters& m, double noise, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<LobeFitPoint> points;
  for (double t = 0.5; t <= 85; t += 0.5) {
    for (int k = 0; k < 8; ++k) {
      const double v = FitBsdf(m, std::sin(t * M_PI / 180));
      points.push_back({std::sin(t * M_PI / 180), v * (1 + noise * normal(engine))});
    }
  }
  return points;
}

TEST(LobeFit, RecoversHarveyShackAndAbgSurfacesWithAndWithoutAFloor) {
  struct Case {
    const char* what;
    ModelParameters truth;
    double noise;
    double tolerance;  // relative, on the lobe's parameters
  };
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.02;
  hs.s = -2;
  ModelParameters hsFloor = hs;
  hsFloor.b0 = 40;
  hsFloor.l = 0.03;
  hsFloor.s = -3;
  hsFloor.floor = 0.01 * M_PI;  // a BSDF floor of 0.01 / sr
  ModelParameters abg;
  abg.kind = ModelKind::kAbg;
  abg.floor = 0;
  abg.a = 0.002;
  abg.b = 0.0004;
  abg.g = 1.5;
  const Case cases[] = {
      {"Harvey-Shack, clean", hs, 0, 1e-6},
      {"Harvey-Shack, 3 % noise", hs, 0.03, 0.03},
      {"Harvey-Shack with a floor, 3 % noise", hsFloor, 0.03, 0.05},
      {"ABg, 3 % noise", abg, 0.03, 0.05},
  };
  for (const Case& c : cases) {
    const LobeFitResult r = FitLobe(Points(c.truth, c.noise, 11), c.truth.kind);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.failure;
    if (c.truth.kind == ModelKind::kHarveyShack) {
      EXPECT_NEAR(r.model.b0, c.truth.b0, c.tolerance * c.truth.b0) << c.what;
      EXPECT_NEAR(r.model.l, c.truth.l, c.tolerance * c.truth.l) << c.what;
      EXPECT_NEAR(r.model.s, c.truth.s, c.tolerance * std::fabs(c.truth.s)) << c.what;
    } else {
      EXPECT_NEAR(r.model.a, c.truth.a, c.tolerance * c.truth.a) << c.what;
      EXPECT_NEAR(r.model.b, c.truth.b, c.tolerance * c.truth.b) << c.what;
      EXPECT_NEAR(r.model.g, c.truth.g, c.tolerance * c.truth.g) << c.what;
    }
    if (c.truth.floor > 0) {
      EXPECT_NEAR(r.model.floor, c.truth.floor, c.tolerance * c.truth.floor) << c.what;
    }
    // The residual is the noise: ln(1 + 0.03 z) has an rms of about 0.03.
    EXPECT_NEAR(r.rmsLog, c.noise, 0.1 * c.noise + 1e-6) << c.what;
  }
}

TEST(LobeFit, HarveyShackWithGTwoIsAbg) {
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.02;
  hs.s = -2;
  // b0 (1 + rho^2/l^2)^-1 = b0 l^2 / (l^2 + rho^2): A = b0 l^2, B = l^2.
  const LobeFitResult r = FitLobe(Points(hs, 0, 1), ModelKind::kAbg);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_NEAR(r.model.a, 5 * 0.02 * 0.02, 1e-6 * 5 * 0.02 * 0.02);
  EXPECT_NEAR(r.model.b, 0.02 * 0.02, 1e-6 * 0.02 * 0.02);
  EXPECT_NEAR(r.model.g, 2, 1e-6);
}

TEST(LobeFit, TooFewSamplesAreRefused) {
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  std::vector<LobeFitPoint> few;
  for (int i = 1; i < kMinFitPoints; ++i) few.push_back({0.01 * i, FitBsdf(hs, 0.01 * i)});
  const LobeFitResult r = FitLobe(few, ModelKind::kHarveyShack);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.failure.find("too few to fit"), std::string::npos) << r.failure;
}

}  // namespace
}  // namespace tqln::tool::test
