// The synthetic measurement generator: the values of its surface against
// hand-derived ones, the grid and its hole, the noise's statistics and its
// seed, and its files read back by the goniometer reader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/import/ReadMeasurement.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kRad = std::acos(-1.0) / 180;

TEST(SyntheticSurface, ValuesAreTheModelAtTheDistanceFromSpecular) {
  SyntheticSurface hs;
  hs.model.kind = ModelKind::kHarveyShack;
  hs.model.b0 = 4;
  hs.model.l = 0.02;
  hs.model.s = -2.5;
  hs.model.floor = 0.01 * std::acos(-1.0);  // a BSDF floor of 0.01 / sr
  // Normal incidence: rho = sin(theta_s).
  const double rho = std::sin(10 * kRad);
  EXPECT_NEAR(SyntheticBsdf(hs, 0, 0, 10, 77), 4 * std::pow(1 + std::pow(rho / 0.02, 2), -1.25) + 0.01, 1e-12);
  // Source at (20, 0): the specular lies at beta0 = (-sin 20, 0); a sample
  // at (20, 180) is the specular direction itself.
  EXPECT_NEAR(SyntheticBsdf(hs, 20, 0, 20, 180), 4 + 0.01, 1e-12);
  // and (30, 180) lies sin 30 - sin 20 from it, in the plane.
  const double inPlane = std::sin(30 * kRad) - std::sin(20 * kRad);
  EXPECT_NEAR(SyntheticBsdf(hs, 20, 0, 30, 180), 4 * std::pow(1 + std::pow(inPlane / 0.02, 2), -1.25) + 0.01, 1e-12);
  // Transmission: the straight-through direction (160, 180) is the peak too.
  EXPECT_NEAR(SyntheticBsdf(hs, 20, 0, 160, 180), 4 + 0.01, 1e-12);

  SyntheticSurface abg;
  abg.model.kind = ModelKind::kAbg;
  abg.model.a = 0.003;
  abg.model.b = 0.0005;
  abg.model.g = 1.5;
  EXPECT_NEAR(SyntheticBsdf(abg, 0, 0, 30, 0), 0.003 / (0.0005 + std::pow(0.5, 1.5)), 1e-12);

  // A retro peak sits at the source's own direction.
  SyntheticSurface retro = hs;
  retro.retroPeak = 2;
  retro.retroWidth = 0.03;
  EXPECT_NEAR(SyntheticBsdf(retro, 20, 0, 20, 0) - SyntheticBsdf(hs, 20, 0, 20, 0), 2, 1e-12);

}

SyntheticSettings Settings(double noise) {
  SyntheticSettings s;
  s.surface.model.kind = ModelKind::kHarveyShack;
  s.surface.model.b0 = 5;
  s.surface.model.l = 0.03;
  s.surface.model.s = -2;
  s.incidences = {{0, 0}, {10, 45}};
  s.grid.thetaStep = 0.5;
  s.grid.phiStep = 2.5;
  s.grid.thetaMax = 80;
  s.grid.hole = 0.5;
  s.noise = noise;
  s.seed = 7;
  return s;
}

TEST(SyntheticMeasurement, GridHasItsHoleAroundTheSpecularBeam) {
  const auto m = MakeSyntheticMeasurement(Settings(0));
  ASSERT_EQ(m.size(), 2u);
  // Normal incidence: the pole is in the hole, the 0.5 degree ring on its edge stays.
  EXPECT_EQ(m[0].samples.size(), 160u * 144u);
  EXPECT_EQ(m[0].samples.front().thetaS, 0.5);
  // At (10, 45) the specular (10, 225) is a grid point. Its neighbours 2.5
  // degrees of azimuth away lie 2 asin(sin 10 sin 1.25) = 0.434 degrees from
  // it, in the hole; those 0.5 degrees of theta away are on its edge.
  EXPECT_EQ(m[1].samples.size(), 1u + 160u * 144u - 3u);
  for (const ScatterSample& s : m[1].samples) {
    EXPECT_FALSE(s.thetaS == 10 && (s.phiS == 222.5 || s.phiS == 225 || s.phiS == 227.5));
    EXPECT_NEAR(s.bsdf, SyntheticBsdf(Settings(0).surface, 10, 45, s.thetaS, s.phiS), 1e-15);
  }
}

TEST(SyntheticMeasurement, NoiseHasItsSpreadAndComesFromTheSeed) {
  const auto clean = MakeSyntheticMeasurement(Settings(0));
  const auto noisy = MakeSyntheticMeasurement(Settings(0.03));
  const auto again = MakeSyntheticMeasurement(Settings(0.03));
  double sum = 0, sum2 = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    for (std::size_t k = 0; k < clean[i].samples.size(); ++k) {
      const double r = noisy[i].samples[k].bsdf / clean[i].samples[k].bsdf - 1;
      EXPECT_EQ(noisy[i].samples[k].bsdf, again[i].samples[k].bsdf);
      sum += r;
      sum2 += r * r;
      ++n;
    }
  }
  const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
  // About 46,000 values: the mean is within 6 standard errors of 0 and the
  // spread within 2 % of 0.03, except with negligible probability.
  EXPECT_LT(std::fabs(mean), 6 * 0.03 / std::sqrt(double(n)));
  EXPECT_NEAR(sd, 0.03, 0.03 * 0.02);
}

TEST(SyntheticMeasurement, CommandWritesGoniometerFilesTheReaderReadsBack) {
  TempDir dir;
  const auto run = RunTool({"make-measurement", dir.str(), "--model", "harvey-shack", "--b0", "5", "--l", "0.03", "--s", "-2", "--incidence", "0,10",
                            "--azimuth", "45", "--theta-max", "80", "--seed", "7"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Wrote 2 files"), std::string::npos) << run.out;
  const auto expected = MakeSyntheticMeasurement(Settings(0.03));
  const char* names[] = {"measurement_0_0.txt", "measurement_10_45.txt"};
  for (int i = 0; i < 2; ++i) {
    const auto read = ReadMeasurementFile((dir.path() / names[i]).string(), "auto", {});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].thetaI, expected[static_cast<std::size_t>(i)].thetaI);
    EXPECT_EQ(read[0].phiI, expected[static_cast<std::size_t>(i)].phiI);
    ASSERT_EQ(read[0].samples.size(), expected[static_cast<std::size_t>(i)].samples.size());
    for (std::size_t k = 0; k < read[0].samples.size(); ++k) {
      const ScatterSample& a = read[0].samples[k];
      const ScatterSample& b = expected[static_cast<std::size_t>(i)].samples[k];
      EXPECT_EQ(a.thetaS, b.thetaS);
      EXPECT_EQ(a.phiS, b.phiS);
      EXPECT_NEAR(a.bsdf, b.bsdf, 5e-4 * b.bsdf);  // four significant digits
    }
  }
}

}  // namespace
}  // namespace tqln::tool::test
