// How far an import's figures can be trusted: a lobe the grid does not
// resolve makes the TIS of the two bridgings part (and a grid that does,
// not); a fit driven to absurd parameters is degenerate, a sound one is
// not; a grid that only grows coarser away from the peak is covered whole.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool::test {
namespace {

const double kRad = std::acos(-1.0) / 180;

// A glossy lobe about 2.6 degrees wide at half height.
SyntheticSurface NarrowLobe() {
  SyntheticSurface surface;
  surface.model.kind = ModelKind::kHarveyShack;
  surface.model.b0 = 20;
  surface.model.l = 0.026;
  surface.model.s = -2.5;
  return surface;
}

IncidenceFunction MeasuredOn(double thetaStep, double phiStep) {
  SyntheticSettings s;
  s.surface = NarrowLobe();
  s.incidences = {{20, 0}};
  s.grid.thetaStep = thetaStep;
  s.grid.phiStep = phiStep;
  s.grid.hole = 0.5;
  s.noise = 0.03;
  static std::vector<MeasuredIncidence> keep;  // the function points into its measurement
  keep = MakeSyntheticMeasurement(s);
  return MakeIncidenceFunction(keep[0], SurfaceSettings{});
}

TEST(FitTrust, ALobeTheGridDoesNotResolveMakesTheBridgingsPart) {
  // 1 x 10 degrees at 20 degrees' incidence: the step across is
  // 10 sin 20 = 3.4 degrees, wider than the lobe.
  const IncidenceFunction coarse = MeasuredOn(1, 10);
  EXPECT_NEAR(coarse.peakThetaStepDeg, 1, 1e-9);
  EXPECT_NEAR(coarse.peakAcrossStepDeg, 10 * std::sin(20 * kRad), 1e-9);
  // Half height at l sqrt(2^(-2/s) - 1).
  const double width = 2 * std::asin(0.026 * std::sqrt(std::pow(2.0, 0.8) - 1)) / kRad;
  EXPECT_NEAR(LobeWidthDeg(coarse.fit.model), width, 0.05 * width);
  EXPECT_TRUE(BridgingDiffers(coarse)) << coarse.tisLinear << " " << coarse.tisLog << " " << coarse.tis;
  // Chords over a lobe lie above it, and below its logarithm's exp; the
  // set bridges ln(measured / fit), in between.
  EXPECT_GT(coarse.tisLinear, coarse.tis);
  EXPECT_LT(coarse.tisLog, coarse.tis);
  // Its fine twin: 0.5 x 2.5 degrees resolves the lobe, and every bridging
  // gives the lobe's TIS.
  const IncidenceFunction fine = MeasuredOn(0.5, 2.5);
  EXPECT_NEAR(fine.peakAcrossStepDeg, 2.5 * std::sin(20 * kRad), 1e-9);
  EXPECT_FALSE(BridgingDiffers(fine)) << fine.tisLinear << " " << fine.tisLog << " " << fine.tis;
  EXPECT_NEAR(fine.tisLinear, fine.tis, 0.03 * fine.tis);
  EXPECT_NEAR(fine.tisLog, fine.tis, 0.03 * fine.tis);
}

TEST(FitTrust, BridgingIsNotComparedForInPlaneDataOrTheFitAlone) {
  SyntheticSettings s;
  s.surface = NarrowLobe();
  s.incidences = {{20, 0}};
  s.grid.inPlane = true;
  const auto inPlane = MakeSyntheticMeasurement(s);
  EXPECT_TRUE(std::isnan(MakeIncidenceFunction(inPlane[0], SurfaceSettings{}).tisLinear));
  s.grid.inPlane = false;
  const auto grid = MakeSyntheticMeasurement(s);
  SurfaceSettings fitOnly;
  fitOnly.fitOnly = true;
  const IncidenceFunction f = MakeIncidenceFunction(grid[0], fitOnly);
  EXPECT_TRUE(std::isnan(f.tisLog));
  EXPECT_FALSE(BridgingDiffers(f));
}

// Samples at normal incidence on a theta_s x phi_s grid, BSDF a function of
// rho = sin theta_s.
MeasuredIncidence AtNormal(const std::vector<double>& thetas, double phiStep, const std::function<double(double)>& bsdf,
                           double sectorFrom = 0, double sectorTo = 0) {
  MeasuredIncidence m;
  m.file = "grid.txt";
  for (double t : thetas) {
    for (double p = 0; p < 360; p += phiStep) {
      // A sector the instrument did not reach.
      if (p > sectorFrom && p < sectorTo) continue;
      m.samples.push_back({t, p, bsdf(std::sin(t * kRad)), 0});
    }
  }
  m.rows = static_cast<long long>(m.samples.size());
  return m;
}

std::vector<double> Steps(double from, double to, double step) {
  std::vector<double> v;
  for (double t = from; t <= to + 1e-9; t += step) v.push_back(t);
  return v;
}

TEST(FitTrust, AFitDrivenToAbsurdParametersIsDegenerate) {
  struct Case {
    const char* what;
    std::function<double(double)> bsdf;
    const char* reason;  // empty: sound
  };
  const Case cases[] = {
      // A pure power law under a wide hole: the shoulder slides into the
      // core and the peak grows without bound.
      {"power law", [](double rho) { return 0.05 / (rho * rho); }, "far inside the nearest sample"},
      // A Gaussian: a Harvey-Shack lobe can only follow it with a shoulder
      // far out and a slope beyond any surface's.
      {"Gaussian", [](double rho) { return 2 * std::exp(-rho * rho / (2 * 0.2 * 0.2)); }, "far slope"},
      {"Harvey-Shack", [](double rho) { return 5 / (1 + (rho / 0.03) * (rho / 0.03)); }, ""},
  };
  for (const Case& c : cases) {
    const MeasuredIncidence m = AtNormal(Steps(3, 85, 1), 10, c.bsdf);
    const IncidenceFunction f = MakeIncidenceFunction(m, SurfaceSettings{});
    const std::vector<std::string> reasons = DegenerateFitReasons(f);
    std::string said;
    for (const std::string& r : reasons) said += r + "; ";
    if (*c.reason == '\0') {
      EXPECT_TRUE(reasons.empty()) << c.what << ": " << said;
    } else {
      EXPECT_NE(said.find(c.reason), std::string::npos)
          << c.what << ": " << said << " b0 " << f.fit.model.b0 << " l " << f.fit.model.l << " s " << f.fit.model.s;
    }
  }
}

TEST(FitTrust, AGridThatGrowsCoarserAwayFromThePeakIsCoveredWhole) {
  auto lobe = [](double rho) { return 10 / (1 + (rho / 0.1) * (rho / 0.1)); };
  // A quarter degree out to 10 degrees, then 10 degrees apart: sparse, and
  // still complete.
  std::vector<double> thetas = Steps(0.25, 10, 0.25);
  for (double t : {20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 85.0}) thetas.push_back(t);
  const MeasuredIncidence graded = AtNormal(thetas, 10, lobe);
  const IncidenceFunction f = MakeIncidenceFunction(graded, SurfaceSettings{});
  // Out to sin^2 85 = 0.992 of the disc, less the core of a quarter degree.
  EXPECT_GT(f.dataCoverage, 0.98);
  EXPECT_LT(f.fitShare, 0.01);
  // Without the azimuths from 90 to 180 degrees the data give a quarter less.
  const MeasuredIncidence holed = AtNormal(thetas, 10, lobe, 85, 185);
  const IncidenceFunction g = MakeIncidenceFunction(holed, SurfaceSettings{});
  EXPECT_LT(g.dataCoverage, 0.8);
  EXPECT_GT(g.dataCoverage, 0.6);
}

}  // namespace
}  // namespace tqln::tool::test
