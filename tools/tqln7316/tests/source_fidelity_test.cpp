// Tables that hold their source: the distribution the plug-in draws from a
// built table, computed from its entries, against the model it was built
// from (closed forms, or the model integrated here independently), at normal
// and oblique incidence; and a wide-angle set traced through the real
// plug-in against the model on the side it accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "plugin/ScatterCall.h"
#include "stats/Statistics.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tools/tqln7316/tests/TracedRays.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kPi = std::acos(-1.0);
const double kRad = kPi / 180.0;

TEST(DrawnDistribution, FollowsTheInterpolationOfTheEntries) {
  // p[k] = k: above the first percent the angle is E = 100 v / 32767 itself.
  std::array<double, 101> p{};
  for (int k = 0; k <= 100; ++k) p[k] = k;
  const DrawnDistribution d = DrawnPolarAngles(p);
  ASSERT_EQ(d.values.size(), 32767u);
  EXPECT_EQ(d.redrawn, 0);
  // E <= 50 for v <= 16383; E > 99.5 for v >= 32604.
  EXPECT_NEAR(DrawnCdf(d, 50), 16383 / 32767.0, 1e-12);
  EXPECT_NEAR(DrawnMassAbove(d, 99.5), (32767 - 32603) / 32767.0, 1e-12);
  EXPECT_EQ(d.values.back(), 100);
  // The first percent spreads over solid angle within 1 degree, where
  // theta ~ sqrt(E) degrees: P(theta <= x) = x^2 / 100 below 1 against x / 100
  // for an even spread, 0.0025 apart at x = 0.5.
  EXPECT_NEAR(KsDistance(d, [](double x) { return std::clamp(x / 100, 0.0, 1.0); }), 0.0025, 5e-5);
  // An entry that is not a number redraws every E that reads it: 59 < E < 61.
  p[60] = std::nan("");
  const DrawnDistribution holed = DrawnPolarAngles(p);
  const int lost = static_cast<int>(std::ceil(61 * 327.67) - std::floor(59 * 327.67) - 1);
  EXPECT_NEAR(holed.redrawn, lost / 32767.0, 1e-12);
  // Keeping half of the draws above 50 degrees leaves 3/4 of them, and the
  // two distributions are apart by the 1/4 moved below.
  double kept = 0;
  const DrawnDistribution half = Kept(
      d, [](double x) { return x > 50 ? 0.5 : 1.0; }, kept);
  EXPECT_NEAR(kept, 1 - 0.5 * (32767 - 16383) / 32767.0, 1e-12);
  EXPECT_NEAR(KsDistance(d, half), DrawnCdf(half, 50) - DrawnCdf(d, 50), 1e-12);
  EXPECT_EQ(KsDistance(d, d), 0);
}

TEST(DrawnDistribution, KsDistanceSeesAJumpFromBelowAndFromAbove) {
  // Entries 0 to 50 repeat 0, so that the draws up to E = 50 (16,383 of
  // them) all give 0 degrees; from there the angle is 0.4 (E - 50), even up
  // to 20 degrees. The drawn CDF jumps from 0 to about 1/2 at 0 and then
  // grows as 1/2 + x / 40.
  std::array<double, 101> p{};
  for (int k = 51; k <= 100; ++k) p[k] = 0.4 * (k - 50);
  const DrawnDistribution d = DrawnPolarAngles(p);
  const double atom = 16383 / 32767.0;
  ASSERT_NEAR(DrawnCdf(d, 0), atom, 1e-12);
  ASSERT_EQ(DrawnCdf(d, -1e-300), 0);
  struct Case {
    const char* what;
    std::function<double(double)> cdf;
    double distance;
  };
  const Case cases[] = {
      // Even over [0, 20]: apart by the whole jump at 0 itself.
      {"even from 0", [](double x) { return std::clamp(x / 20, 0.0, 1.0); }, atom},
      // Even over [-20, 20]: above 0 the same as the draws, but half of it
      // lies below 0, where the draws have none; only just below the jump
      // are the two apart.
      {"even from -20", [](double x) { return std::clamp((x + 20) / 40, 0.0, 1.0); }, 0.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(KsDistance(d, c.cdf), c.distance, 1e-4) << c.what;
}

// A source distribution tabulated by Simpson's rule from its density in
// theta (degrees), independently of the tool: CDF, mean, rms, 99.9 % angle.
class Tabulated {
 public:
  Tabulated(const std::function<double(double)>& density, double top, int steps) : top_(top), cdf_(steps + 1, 0.0) {
    const double h = top / steps;
    double mass = 0, first = 0, second = 0;
    for (int i = 0; i < steps; ++i) {
      const double a = i * h, m = a + h / 2, b = a + h;
      const double fa = density(a), fm = density(m), fb = density(b);
      const double piece = (fa + 4 * fm + fb) * h / 6;
      mass += piece;
      first += (a * fa + 4 * m * fm + b * fb) * h / 6;
      second += (a * a * fa + 4 * m * m * fm + b * b * fb) * h / 6;
      cdf_[static_cast<std::size_t>(i) + 1] = mass;
    }
    for (double& v : cdf_) v /= mass;
    mean_ = first / mass;
    rms_ = std::sqrt(second / mass);
  }
  double Cdf(double x) const {
    if (x <= 0) return 0;
    if (x >= top_) return 1;
    const double at = x / top_ * (cdf_.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    return cdf_[i] + (at - i) * (cdf_[i + 1] - cdf_[i]);
  }
  double Quantile(double u) const {
    double lo = 0, hi = top_;
    for (int i = 0; i < 100; ++i) (Cdf(0.5 * (lo + hi)) < u ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
  }
  double Mean() const { return mean_; }
  double Rms() const { return rms_; }

 private:
  double top_;
  std::vector<double> cdf_;
  double mean_ = 0, rms_ = 0;
};

// The plug-in's scatter angle from a table against the source: the bounds
// a table that holds its source meets.
void ExpectHoldsItsSource(const DrawnDistribution& drawn, const Tabulated& source, const std::string& name) {
  const double ks = KsDistance(drawn, [&](double x) { return source.Cdf(x); });
  const double mean = DrawnMean(drawn) / source.Mean(), rms = DrawnRms(drawn) / source.Rms();
  const double tail = DrawnMassAbove(drawn, source.Quantile(0.999));
  EXPECT_LE(ks, 0.005) << name;
  EXPECT_NEAR(mean, 1, 0.0025) << name;
  EXPECT_NEAR(rms, 1, 0.0025) << name;
  EXPECT_GE(tail, 0.0005) << name << ": a cut wing";
  EXPECT_LE(tail, 0.002) << name << ": a fat tail";
}

ModelParameters Model(ModelKind kind, double maxAngle) {
  ModelParameters p;
  p.kind = kind;
  p.maxAngle = maxAngle;
  return p;
}

TEST(SourceFidelity, AtNormalIncidenceThePlugInsAngleHasTheModelsCdfMomentsAndTail) {
  struct Case {
    const char* name;
    ModelParameters parameters;
    std::function<double(double)> density;  // in theta, degrees, at normal incidence
  };
  ModelParameters gaussian1 = Model(ModelKind::kGaussian, 40), gaussian3 = Model(ModelKind::kGaussian, 40);
  gaussian1.sigma = 1;
  gaussian3.sigma = 3;
  ModelParameters abg40 = Model(ModelKind::kAbg, 40), abg85 = Model(ModelKind::kAbg, 85);
  for (ModelParameters* p : {&abg40, &abg85}) {
    p->a = 0.01;
    p->b = 0.001;
    p->g = 2;
  }
  ModelParameters hs = Model(ModelKind::kHarveyShack, 85);
  hs.l = 0.05;
  hs.s = -1.5;
  // The intensity BSDF * cos(theta) times sin(theta), with u = sin(theta).
  auto bsdfDensity = [](std::function<double(double)> bsdf) {
    return [bsdf](double t) { return bsdf(std::sin(t * kRad)) * std::cos(t * kRad) * std::sin(t * kRad); };
  };
  const Case cases[] = {
      {"gaussian sigma 1", gaussian1, [](double t) { return std::exp(-t * t / 2) * std::sin(t * kRad); }},
      {"gaussian sigma 3", gaussian3, [](double t) { return std::exp(-t * t / 18) * std::sin(t * kRad); }},
      {"abg to 40", abg40, bsdfDensity([](double u) { return 0.01 / (0.001 + u * u); })},
      {"abg to 85", abg85, bsdfDensity([](double u) { return 0.01 / (0.001 + u * u); })},
      {"lambertian to 90", Model(ModelKind::kLambertian, 90), bsdfDensity([](double) { return 1.0; })},
      {"harvey-shack s -1.5 to 85", hs, bsdfDensity([](double u) { return std::pow(1 + u * u / 0.0025, -0.75); })},
  };
  for (const Case& c : cases) {
    const Tabulated source(c.density, c.parameters.maxAngle, 200000);
    const TableContents table = BuildTable(c.parameters, 101);
    ExpectHoldsItsSource(DrawnPolarAngles(table.polar), source, c.name);
    // The figures make-tables reports say the same.
    const NodeFigures f = MeasureTable(c.parameters, 101, table);
    EXPECT_NEAR(f.ks, KsDistance(DrawnPolarAngles(table.polar), [&](double x) { return source.Cdf(x); }), 2e-5)
        << c.name;
    EXPECT_LT(f.redrawn, 1e-9) << c.name;
  }
}

// Heavy tails and wide angles: the plug-in's kept rays at every node, by
// the figures make-tables reports, and at normal incidence against the model
// integrated here. The last entries are placed for the mean and rms angle:
// tied to the 99.9 % angle alone, a heavy tail's rms is up to 0.8 % high.
struct WideCase {
  const char* name;
  ModelParameters parameters;
  std::function<double(double)> density;  // in theta, degrees, at normal incidence
};

void PrintTo(const WideCase& c, std::ostream* out) { *out << c.name; }

class SourceFidelityAtEveryNode : public ::testing::TestWithParam<WideCase> {};

TEST_P(SourceFidelityAtEveryNode, KeepsTheModelsMeanRmsCdfAndTail) {
  const WideCase& c = GetParam();
  const std::vector<NodeTable> nodes = BuildNodeTables(c.parameters, std::max(1u, std::thread::hardware_concurrency()));
  for (const NodeTable& node : nodes) {
    const NodeFigures& f = node.figures;
    EXPECT_LE(f.ks, 0.005) << f.table;
    EXPECT_NEAR(f.meanRatio, 1, 0.0025) << f.table;
    EXPECT_NEAR(f.rmsRatio, 1, 0.0025) << f.table;
    EXPECT_GE(f.tailMass, 0.0005) << f.table << ": a cut wing";
    EXPECT_LE(f.tailMass, 0.002) << f.table << ": a fat tail";
  }
  const Tabulated source(c.density, std::min(c.parameters.maxAngle, 90.0), 200000);
  ExpectHoldsItsSource(DrawnPolarAngles(nodes.front().table.polar), source, c.name);
}

ModelParameters HeavyHarveyShack(double maxAngle, ScatterSide side) {
  ModelParameters p = Model(ModelKind::kHarveyShack, maxAngle);
  p.b0 = 1;
  p.l = 0.01;
  p.s = -2.5;
  p.side = side;
  return p;
}

std::vector<WideCase> WideCases() {
  // The intensity BSDF * cos(theta) times sin(theta) at normal incidence,
  // where |beta - beta0| = u = sin(theta).
  auto ofBsdf = [](std::function<double(double)> bsdf) {
    return [bsdf](double t) { return bsdf(std::sin(t * kRad)) * std::cos(t * kRad) * std::sin(t * kRad); };
  };
  auto harveyShack = ofBsdf([](double u) { return std::pow(1 + u * u / 1e-4, -1.25); });
  ModelParameters kc = Model(ModelKind::kKCorrelation, 180);
  ModelParameters kc1d = kc;
  kc1d.spectrumForm = SpectrumForm::kTwoSidedProfile;
  // Rayleigh-Rice: cos(theta_s) S2(u / lambda), the constants aside. The
  // profile spectrum's C = 3 makes C2 = 4 and A2 = 2 A1 B / pi.
  const double lambda = kc.wavelength, a = kc.psdA, b = kc.psdB;
  auto kCorrelation = [lambda, b](double a2, double c2) {
    return [=](double u) { return std::sqrt(1 - u * u) * a2 / std::pow(1 + std::pow(b * u / lambda, 2), c2 / 2); };
  };
  ModelParameters abg = Model(ModelKind::kAbg, 85);
  abg.a = 0.01;
  abg.b = 1e-4;
  abg.g = 2;
  ModelParameters floored = Model(ModelKind::kGaussian, 180);
  floored.sigma = 3;
  floored.floor = 0.01;
  // A lobe so narrow that the floor holds 98 % of the light: the scatter
  // angle's distribution has two parts with a gap between them.
  ModelParameters narrow = floored;
  narrow.sigma = 0.3;
  return {
      {"harvey_shack_b0_1_l_0_01_s_minus_2_5_to_85", HeavyHarveyShack(85, ScatterSide::kReflect), harveyShack},
      {"k_correlation_c_3_to_180", kc, ofBsdf(kCorrelation(a, 3))},
      {"k_correlation_profile_c_3_to_180", kc1d, ofBsdf(kCorrelation(2 * a * b / kPi, 4))},
      {"abg_a_0_01_b_1e_4_g_2_to_85", abg, ofBsdf([](double u) { return 0.01 / (1e-4 + u * u); })},
      {"lambertian_to_90", Model(ModelKind::kLambertian, 90), ofBsdf([](double) { return 1.0; })},
      {"gaussian_sigma_3_floor_0_01",
       floored, [](double t) { return (std::exp(-t * t / 18) + 0.01 / kPi * std::cos(t * kRad)) * std::sin(t * kRad); }},
      {"gaussian_sigma_0_3_floor_0_01", narrow,
       [](double t) { return (std::exp(-t * t / 0.18) + 0.01 / kPi * std::cos(t * kRad)) * std::sin(t * kRad); }},
      {"harvey_shack_transmitted_to_180", HeavyHarveyShack(180, ScatterSide::kTransmit), harveyShack},
  };
}

INSTANTIATE_TEST_SUITE_P(HeavyTailsAndWideAngles, SourceFidelityAtEveryNode, ::testing::ValuesIn(WideCases()),
                         [](const ::testing::TestParamInfo<WideCase>& param) { return std::string(param.param.name); });

// The intensity of a model around an oblique passed ray k, integrated over
// the ring of each scatter angle with a frame of the test's own (the ring
// integral does not depend on where its azimuth starts).
std::function<double(double)> RingDensity(double incidencePolar, double incidenceAzimuth,
                                          std::function<double(double bx, double by, double dz)> intensity) {
  const double p = incidencePolar * kRad, a = incidenceAzimuth * kRad;
  const double k[3] = {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
  // e1 in the plane of k and z, e2 = k x e1.
  const double e1[3] = {std::cos(p) * std::cos(a), std::cos(p) * std::sin(a), -std::sin(p)};
  const double e2[3] = {k[1] * e1[2] - k[2] * e1[1], k[2] * e1[0] - k[0] * e1[2], k[0] * e1[1] - k[1] * e1[0]};
  return [=](double thetaDeg) {
    const double t = thetaDeg * kRad;
    constexpr int kPoints = 720;
    double sum = 0;
    for (int i = 0; i < kPoints; ++i) {
      const double f = 2 * kPi * i / kPoints;
      double d[3];
      for (int j = 0; j < 3; ++j) d[j] = std::cos(t) * k[j] + std::sin(t) * (std::cos(f) * e1[j] + std::sin(f) * e2[j]);
      if (d[2] < 0) continue;
      sum += intensity(d[0] - k[0], d[1] - k[1], d[2]);
    }
    return sum * std::sin(t);
  };
}

TEST(SourceFidelity, AtObliqueIncidenceThePlugInsAngleHasTheModelsCdfMomentsAndTail) {
  struct Case {
    const char* name;
    ModelParameters parameters;
    int table;
    std::function<double(double, double, double)> intensity;
  };
  ModelParameters abg = Model(ModelKind::kAbg, 40);
  ModelParameters elliptical = Model(ModelKind::kElliptical, 40);
  elliptical.sigmaMajor = 6;
  elliptical.sigmaMinor = 2;
  elliptical.orientation = 90;
  const double s1 = 6 * kRad, s2 = 2 * kRad;
  const Case cases[] = {
      {"abg at 20 degrees, 90 azimuth", abg, 507,
       [](double bx, double by, double dz) { return 0.01 / (0.001 + bx * bx + by * by) * dz; }},
      {"elliptical at 10 degrees, 45 azimuth", elliptical, 304,
       // The major axis along y.
       [&](double bx, double by, double dz) {
         return std::exp(-0.5 * (std::pow(by / s1, 2) + std::pow(bx / s2, 2))) * dz;
       }},
  };
  for (const Case& c : cases) {
    const Tabulated source(RingDensity(NodePolarAngle(c.table), NodeAzimuthAngle(c.table), c.intensity),
                           c.parameters.maxAngle, 8000);
    ExpectHoldsItsSource(DrawnPolarAngles(BuildTable(c.parameters, c.table).polar), source, c.name);
  }
}

// The Lambertian scatter about a ray at incidence P, on the half-space:
// per scatter angle theta, sin(theta) times the integral of cos(theta_s)
// over the arc of the ring above the surface, where cos(theta_s) =
// cos(theta) cos(P) + sin(theta) sin(P) cos(psi).
double LambertianAtIncidence(double thetaDeg, double incidenceDeg) {
  const double t = thetaDeg * kRad, p = incidenceDeg * kRad;
  const double c = std::cos(t) * std::cos(p), s = std::sin(t) * std::sin(p);
  double half = kPi;  // half the arc above the surface
  if (c < s) half = c + s <= 0 ? 0 : std::acos(-c / s);
  return std::sin(t) * (2 * half * c + 2 * s * std::sin(half));
}

TEST(SourceFidelity, AWideAngleSetPassesCheckAndTracesAsTheModelOnTheAcceptedSide) {
  TempDir dir;
  const auto made = RunTool({"make-tables", dir.str(), "--model", "lambertian", "--max-angle", "180"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("The side test draws up to"), std::string::npos) << made.out;
  const auto checked = RunTool({"check", dir.str()});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("35 files sound, 0 files with errors; 0 errors, 0 warnings"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("take their azimuths from row 50"), std::string::npos);

  // At the 20-degree node the ring reaches below the surface from 70 degrees
  // on and the side test redraws about 2 % of the candidates.
  constexpr long long kRays = 200000;
  const std::vector<RayRecord> rays = TraceWithPlugin(dir.str(), 20, 30, kRays, 77);
  double incoming[3];
  IncidenceDirection(20, 30, incoming);
  std::vector<double> angles;
  for (const RayRecord& r : rays) {
    ASSERT_EQ(r.result, kCallSucceeded);
    EXPECT_GE(r.direction[2], 0) << "a ray below the surface";
    angles.push_back(AngleBetween(incoming, r.direction));
  }
  std::sort(angles.begin(), angles.end());
  const Tabulated model([](double t) { return LambertianAtIncidence(t, 20); }, 110, 20000);
  const auto ks = stats::KolmogorovSmirnovTest(angles, [&](double x) { return model.Cdf(x); });
  const double bound = stats::KolmogorovSmirnovCriticalValue(kRays, stats::kSignificance);
  EXPECT_TRUE(ks.Passes()) << "KS " << ks.distance << " at " << ks.atValue << ", bound " << bound;
  // Without the weighting for the side test the accepted rays would lie
  // 0.019 from the model at this node: the bound tells that apart.
  EXPECT_LT(bound, 0.01);
}

}  // namespace
}  // namespace tqln::tool::test
