// The fits' uncertainties: the covariance of a straight line's fit against
// its closed form, parameters the samples leave undetermined, and whether
// the sigmas the import reports are honest: over 20 seeds of a synthetic
// measurement with 3 % noise, each true parameter lies within two reported
// sigmas at least 17 times (a correct sigma misses about once in 20).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/FitUncertainty.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool {
namespace {

constexpr int kSeeds = 20;
constexpr int kLeastWithinTwoSigma = 17;

TEST(FitUncertainty, AStraightLineHasItsClosedFormCovariance) {
  // y = a + b x: sigma_b^2 = s^2 / Sxx, sigma_a^2 = s^2 (1/n + mean^2 / Sxx),
  // s^2 the residuals' sum of squares over n - 2.
  const std::vector<double> x = {0, 1, 2, 3, 5, 8};
  const std::vector<double> r = {0.1, -0.2, 0.05, 0.1, -0.1, 0.02};
  const Eigen::Index n = static_cast<Eigen::Index>(x.size());
  Eigen::MatrixXd j(n, 2);
  Eigen::VectorXd residuals(n);
  double mean = 0, sxx = 0, ss = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    j(i, 0) = 1;
    j(i, 1) = x[static_cast<std::size_t>(i)];
    residuals[i] = r[static_cast<std::size_t>(i)];
    mean += x[static_cast<std::size_t>(i)] / static_cast<double>(n);
    ss += r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(i)];
  }
  for (const double v : x) sxx += (v - mean) * (v - mean);
  const double s2 = ss / static_cast<double>(n - 2);
  const std::vector<double> sigma = ParameterSigmas(j, residuals);
  EXPECT_NEAR(sigma[0], std::sqrt(s2 * (1.0 / static_cast<double>(n) + mean * mean / sxx)), 1e-12);
  EXPECT_NEAR(sigma[1], std::sqrt(s2 / sxx), 1e-12);
  // A parameter no residual depends on is undetermined; the others keep theirs.
  Eigen::MatrixXd withDead(n, 3);
  withDead << j, Eigen::VectorXd::Constant(n, 1e-9);
  const std::vector<double> dead = ParameterSigmas(withDead, residuals);
  EXPECT_TRUE(std::isnan(dead[2]));
  EXPECT_NEAR(dead[1], std::sqrt(s2 / sxx), 1e-12);
  // Two parameters that trade for each other are undetermined both.
  Eigen::MatrixXd twins(n, 3);
  twins << j, j.col(1);
  const std::vector<double> traded = ParameterSigmas(twins, residuals);
  EXPECT_TRUE(std::isnan(traded[1]));
  EXPECT_TRUE(std::isnan(traded[2]));
  EXPECT_FALSE(std::isnan(traded[0]));
  // No more samples than parameters: nothing to tell the noise by.
  EXPECT_TRUE(std::isnan(ParameterSigmas(j.topRows(2), residuals.head(2))[0]));
}

// A measurement at 10 degrees on a coarse grid (2 x 10 degrees to 80, a
// hole of 0.5 degrees), 3 % noise from the seed.
std::vector<MeasuredIncidence> Measured(const ModelParameters& surface, std::uint64_t seed) {
  SyntheticSettings s;
  s.surface.model = surface;
  s.incidences = {{10, 0}};
  s.grid.thetaStep = 2;
  s.grid.phiStep = 10;
  s.grid.thetaMax = 80;
  s.noise = 0.03;
  s.seed = seed;
  return MakeSyntheticMeasurement(s);
}

// How many of the seeds' fits put each true parameter within two sigmas.
std::vector<int> WithinTwoSigma(const ModelParameters& surface, const std::vector<double>& truth) {
  std::vector<int> within(truth.size(), 0);
  SurfaceSettings settings;
  settings.fitKind = surface.kind;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const std::vector<MeasuredIncidence> measured = Measured(surface, static_cast<std::uint64_t>(seed));
    const IncidenceFunction f = MakeIncidenceFunction(measured[0], settings);
    EXPECT_EQ(f.fit.parameters.size(), truth.size());
    for (std::size_t k = 0; k < truth.size() && k < f.fit.parameters.size(); ++k) {
      const FittedParameter& p = f.fit.parameters[k];
      EXPECT_GT(p.sigma, 0) << p.name;
      if (std::fabs(p.value - truth[k]) <= 2 * p.sigma) ++within[k];
    }
  }
  return within;
}

TEST(FitUncertainty, TheHarveyShackAndAbgSigmasAreHonest) {
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.02;
  hs.s = -2;
  hs.floor = 0.01;
  ModelParameters abg;
  abg.kind = ModelKind::kAbg;
  abg.a = 0.002;
  abg.b = 0.0004;
  abg.g = 1.5;
  abg.floor = 0.01;
  const std::vector<int> hsWithin = WithinTwoSigma(hs, {hs.b0, hs.l, hs.s, hs.floor});
  const std::vector<int> abgWithin = WithinTwoSigma(abg, {abg.a, abg.b, abg.g, abg.floor});
  const char* names[2][4] = {{"b0", "l", "s", "floor"}, {"A", "B", "g", "floor"}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_GE(hsWithin[k], kLeastWithinTwoSigma) << names[0][k];
    EXPECT_GE(abgWithin[k], kLeastWithinTwoSigma) << names[1][k];
  }
}

TEST(FitUncertainty, AFloorBelowEverySampleIsUndetermined) {
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.02;
  hs.s = -2;
  SurfaceSettings settings;
  const IncidenceFunction f = MakeIncidenceFunction(Measured(hs, 1)[0], settings);
  ASSERT_EQ(f.fit.parameters.size(), 4u);
  EXPECT_EQ(f.fit.parameters[3].name, "floor");
  EXPECT_TRUE(std::isnan(f.fit.parameters[3].sigma)) << f.fit.parameters[3].value;
  EXPECT_GT(f.fit.parameters[0].sigma, 0);
}

}  // namespace
}  // namespace tqln::tool
