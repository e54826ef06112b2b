// The BSDF trace's picture draws, log BSDF against log |beta - beta0|:
// the model's curve against closed forms (Lambertian's rho / pi, a
// Gaussian intensity over cos theta_s), the tables' blend against the
// Lambertian it was built from, and the rays counted in rings against the
// tables within the spread of their number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/LoadedPlugin.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/synthesis/ModelBsdf.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tools/tqln7316/tracing/TraceRun.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kPi = std::acos(-1.0);
const double kRad = kPi / 180.0;

// The BSDF of `curve` at rho, read log-log between its points; NaN outside.
double At(const std::vector<BsdfPoint>& curve, double rho) {
  for (std::size_t i = 1; i < curve.size(); ++i) {
    if (curve[i - 1].rho <= rho && rho <= curve[i].rho) {
      const double t = std::log(rho / curve[i - 1].rho) / std::log(curve[i].rho / curve[i - 1].rho);
      return std::exp(std::log(curve[i - 1].bsdf) + t * std::log(curve[i].bsdf / curve[i - 1].bsdf));
    }
  }
  return NAN;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(TraceBsdf, TheModelsCurveIsItsClosedForm) {
  ModelParameters lambertian;
  lambertian.kind = ModelKind::kLambertian;
  lambertian.rho = 0.85;
  const std::vector<BsdfPoint> flat = ModelBsdfCurve(lambertian, 20, 0, 1e-3, 1, 31);
  ASSERT_EQ(flat.size(), 31u);
  for (const BsdfPoint& p : flat) EXPECT_NEAR(p.bsdf, 0.85 / kPi, 1e-12) << p.rho;
  // A Gaussian intensity at normal incidence: a ring of |beta| = sin(theta)
  // is the cone of scatter angle theta, where the BSDF is the intensity
  // over cos(theta).
  ModelParameters gaussian;
  gaussian.kind = ModelKind::kGaussian;
  gaussian.sigma = 3;
  gaussian.peak = 2;
  for (const BsdfPoint& p : ModelBsdfCurve(gaussian, 0, 0, 1e-3, 0.5, 12)) {
    const double theta = std::asin(p.rho) / kRad;
    const double expected = 2 * std::exp(-theta * theta / (2 * 3.0 * 3.0)) / std::cos(theta * kRad);
    EXPECT_NEAR(p.bsdf, expected, 1e-9 * expected) << p.rho;
  }
}

TEST(TraceBsdf, TablesAndRaysFollowTheLambertianTheSetHolds) {
  TempDir dir;
  const std::string set = (dir.path() / "lambertian").string();
  ASSERT_EQ(RunTool({"make-tables", set, "--model", "lambertian", "--rho", "0.85"}).status, 0);
  std::string error;
  const auto tables = LoadTableSet(set, error);
  ASSERT_NE(tables, nullptr) << error;
  TraceSettings settings;
  settings.dir = set;
  settings.thetaDeg = 20;
  settings.phiDeg = 0;
  settings.rays = 1000000;
  settings.threads = 4;
  settings.seed = 7;
  settings.seeds = SeedMode::kRandom;
  TraceResult r = ExpectTrace(settings, *tables, true);
  const double lambert = 0.85 / kPi;
  // The tables, exactly, scaled by the scalar they hold: half their points
  // lie within a percent of the model (the format's error shows ring by
  // ring, a few percent near the specular point and from 50 degrees on).
  ASSERT_GT(r.bsdf.tables.size(), 20u);
  std::vector<double> ratios;
  for (const BsdfPoint& p : r.bsdf.tables) ratios.push_back(p.bsdf / lambert);
  EXPECT_NEAR(Median(ratios), 1, 0.01);
  EXPECT_NEAR(r.bsdf.scale, 0.85, 1e-6);

  host::LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Open(DefaultPluginPath(), error)) << error;
  const DirectionFrame frame(r.k, r.cell.incidence);
  TraceAndJudge(plugin.scatter(), frame, r);
  // The rays, counted in the same rings: each point holds at least 400 of
  // them (a relative spread of 5 % at most, far less in the bulk), so six
  // times that bounds every point, and their median follows the tables.
  const std::vector<BsdfPoint> rays = RaysBsdf(r.bsdf, r.tallies.ringCounts, r.tallies.ringRhoSums);
  ASSERT_GT(rays.size(), 20u);
  ratios.clear();
  for (const BsdfPoint& p : rays) {
    const double expected = At(r.bsdf.tables, p.rho);
    if (std::isnan(expected)) continue;
    EXPECT_NEAR(p.bsdf / expected, 1, 0.3) << p.rho;
    ratios.push_back(p.bsdf / expected);
  }
  ASSERT_GT(ratios.size(), 20u);
  EXPECT_NEAR(Median(ratios), 1, 0.02);
}

}  // namespace
}  // namespace tqln::tool::test
