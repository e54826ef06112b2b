// A polar row's entries for a model's scatter angles, judged by what the
// plug-in draws from them: a rising row within the distribution's support,
// the mean square angle of its rays that of the distribution and the mean
// too unless the row sits at a bound, and from 0.05 % to 0.2 % of its rays
// above the distribution's 99.9 % angle, over models from narrow lobes to
// heavy tails and distributions cut off where their density is far from 0.
#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss.hpp>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/PolarEntries.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {
namespace {

using Row = std::array<double, kPolarQuantileCount>;

// The share of the rays a row may put above the 99.9 % angle.
constexpr double kLeastTail = 0.0005, kMostTail = 0.002;
// The draws count that share in steps of one in 32,767; a row at a bound
// keeps one step inside it.
constexpr double kDrawShare = 1.0 / 32767;
// The moments the row is placed for and those worked out here differ by
// the rounding of sums over some 2,000 points.
constexpr double kMomentAgreement = 1e-9;

// The mean and mean square of the plug-in's angle over a continuous draw u:
// linear in E = 100 u between whole E, where a percent from a to b has the
// mean (a + b) / 2 and the mean square (a^2 + a b + b^2) / 3; on the first
// percent the library's cone, by Gauss-Legendre over s = sqrt(E), in which
// it is smooth.
struct Moments {
  double mean = 0, square = 0;
};
Moments RowMoments(const Row& p) {
  PolarRow row;
  std::copy(p.begin(), p.end(), row);
  const auto cone = [&](double s) { return PolarScatterAngle(row, s * s); };
  using Rule = boost::math::quadrature::gauss<double, 30>;
  Moments m;
  m.mean = 0.01 * Rule::integrate([&](double s) { return cone(s) * 2 * s; }, 0.0, 1.0);
  m.square = 0.01 * Rule::integrate([&](double s) { return cone(s) * cone(s) * 2 * s; }, 0.0, 1.0);
  for (int k = 1; k < kPolarQuantileCount - 1; ++k) {
    m.mean += 0.01 * (p[k] + p[k + 1]) / 2;
    m.square += 0.01 * (p[k] * p[k] + p[k] * p[k + 1] + p[k + 1] * p[k + 1]) / 3;
  }
  return m;
}

// The share of a continuous draw above `angle`: within the last percent,
// spread evenly from p[99] to p[100].
double ShareAbove(const Row& p, double angle) {
  const double a = p[99], b = p[100];
  if (!(b > a) || !(angle < b)) return 0;
  return 0.01 * (b - std::max(a, angle)) / (b - a);
}

ModelParameters Model(ModelKind kind, double maxAngle = kWholeHalfSpace) {
  ModelParameters p;
  p.kind = kind;
  p.maxAngle = maxAngle;
  return p;
}

struct Case {
  std::string name;
  ModelParameters model;
  double polarDeg, azimuthDeg;
};

std::vector<Case> Cases() {
  ModelParameters kc15 = Model(ModelKind::kKCorrelation);
  kc15.psdC = 1.5;
  ModelParameters hs = Model(ModelKind::kHarveyShack, 85);
  hs.b0 = 1;
  hs.l = 0.01;
  hs.s = -2.5;
  ModelParameters abg = Model(ModelKind::kAbg, 85);
  abg.b = 1e-4;
  return {
      {"gaussian", Model(ModelKind::kGaussian), 0, 0},
      {"gaussian cut at 4 degrees", Model(ModelKind::kGaussian, 4), 10, 45},
      // The moments would put p[100] past the cut: it stays at the cut.
      {"gaussian cut at 8 degrees", Model(ModelKind::kGaussian, 8), 0, 0},
      {"k-correlation C = 1.5", kc15, 0, 0},
      {"k-correlation C = 1.5 at 20 degrees", kc15, 20, 90},
      {"k-correlation C = 3", Model(ModelKind::kKCorrelation), 10, 30},
      {"harvey-shack, heavy", hs, 15, 0},
      {"abg", abg, 5, 60},
      {"lambertian", Model(ModelKind::kLambertian, 90), 0, 0},
      {"lambertian cut at 30 degrees", Model(ModelKind::kLambertian, 30), 20, 0},
  };
}

TEST(PolarEntries, TheRaysKeepTheMomentsAndTheTailOfTheDistribution) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const CumulativeDistribution angles = SourceScatterAngles(ModelAt(c.model, c.polarDeg, c.azimuthDeg));
    const PolarTarget target = TargetOf(angles);
    const Row p = PolarEntries(angles);
    EXPECT_GE(p[1], angles.SupportStart());
    for (int k = 2; k < kPolarQuantileCount; ++k) ASSERT_GE(p[k], p[k - 1]) << "entry " << k;
    const double largest = angles.SupportEnd();
    EXPECT_LE(p[kPolarQuantileCount - 1], largest);
    // What the plug-in's 32,767 draws put above the 99.9 % angle.
    const double drawnTail = DrawnMassAbove(DrawnPolarAngles(p), target.tail);
    EXPECT_GE(drawnTail, kLeastTail);
    EXPECT_LE(drawnTail, kMostTail);
    // The mean square always; the mean unless the last entry sits at the
    // largest angle or the share above the 99.9 % angle at an end of its
    // window.
    const Moments m = RowMoments(p);
    EXPECT_NEAR(m.square / target.square, 1, kMomentAgreement);
    const double share = ShareAbove(p, target.tail);
    const bool atBound = p[kPolarQuantileCount - 1] == largest ||
                         std::fabs(share - (kLeastTail + kDrawShare)) < kMomentAgreement ||
                         std::fabs(share - (kMostTail - kDrawShare)) < kMomentAgreement;
    if (!atBound) {
      EXPECT_NEAR(m.mean / target.mean, 1, kMomentAgreement);
    }
  }
}

// Where row 50's azimuths dip below the surface the side test draws some
// candidates again, and the row is placed for the rays it keeps: at 5
// degrees of incidence a K-correlation tail of C = 1.5 reaches the top of
// the window when entry 99 alone meets the moments.
TEST(PolarEntries, TheRaysTheSideTestKeepsStayWithinTheTailsWindow) {
  ModelParameters kc15 = Model(ModelKind::kKCorrelation);
  kc15.psdC = 1.5;
  for (const int number : {101, 201, 301, 501}) {
    const NodeFigures f = BuildNodeTable(kc15, number).figures;
    EXPECT_GE(f.tailMass, kLeastTail) << number;
    EXPECT_LE(f.tailMass, kMostTail) << number;
    EXPECT_NEAR(f.rmsRatio, 1, 1e-4) << number;
  }
}


// Rows that miss the fidelity promise as the quantile fit and entry 99
// place them are placed anew, and hold it in its order. A narrow lobe over
// a floor (a Gaussian of 0.3 degrees holding 1.7 % of the light over a
// Lambertian floor reflecting 1 %) had entry 1 at 0.05 degrees where the 1 %
// quantile is 0.40, a KS distance of 0.0097 with the moments held; a
// Gaussian of 25 degrees at 20 degrees had entry 99 moved 2 degrees for the
// moments, 0.0064; the heaviest tail (Harvey-Shack, l = 0.001, s = -3.5,
// 90 % of whose mean square angle lies beyond its 99 % angle) had the rms
// held by entry 99 at three times its quantile, a KS distance of 0.0115 and
// a mean 22 % high: now its KS distance, share above the 99.9 % angle and
// mean hold and the rms, last in the order, is given up.
TEST(PolarEntries, RowsThatMissThePromiseArePlacedAnewAndKeepItInItsOrder) {
  ModelParameters lobe = Model(ModelKind::kGaussian);
  lobe.sigma = 0.3;
  lobe.floor = 0.01;
  ModelParameters wide = Model(ModelKind::kGaussian);
  wide.sigma = 25;
  ModelParameters heavy = Model(ModelKind::kHarveyShack);
  heavy.b0 = 10;
  heavy.l = 0.001;
  heavy.s = -3.5;
  struct Placed {
    const char* name;
    ModelParameters model;
    int table;
    bool rmsHeld;
  };
  const Placed cases[] = {
      {"narrow lobe over a floor, normal incidence", lobe, 101, true},
      {"narrow lobe over a floor, 20 degrees", lobe, 507, true},
      {"gaussian of 25 degrees at 20 degrees", wide, 501, true},
      {"the heaviest tail", heavy, 101, false},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeTable built = BuildNodeTable(c.model, c.table);
    const NodeFigures& f = built.figures;
    EXPECT_LE(f.ks, kPromisedKs);
    EXPECT_GE(f.tailMass, kLeastTail);
    EXPECT_LE(f.tailMass, kMostTail);
    EXPECT_NEAR(f.meanRatio, 1, kPromisedRatioMiss);
    EXPECT_EQ(std::fabs(f.rmsRatio - 1) <= kPromisedRatioMiss, c.rmsHeld) << f.rmsRatio;
    // Entry 1 holds the first percent where the distribution has it.
    const CumulativeDistribution angles =
        SourceScatterAngles(ModelAt(c.model, NodePolarAngle(c.table), NodeAzimuthAngle(c.table)));
    EXPECT_NEAR(angles.Cdf(built.table.polar[1]), 0.01, 0.004) << built.table.polar[1];
  }
}

}  // namespace
}  // namespace tqln::tool
