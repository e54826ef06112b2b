// The particulate model: Mie scattering of a sphere against the published
// values, the energy it scatters against its cross-section, the particles of
// a cleanliness level against independent check values, the model's total
// integrated scatter against its closed forms, and a roughness set with
// particles added through make-tables, check and trace.
#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <complex>
#include <thread>

#include "host/TableFile.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/Mie.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/ParticleScatter.h"
#include "tools/tqln7316/synthesis/ParticleSizes.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/tests/NodeReport.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
using Complex = std::complex<double>;
using Rule = boost::math::quadrature::gauss<double, 20>;

const double kPi = std::acos(-1.0);

// Wiscombe 1979 (NCAR TN-140) and Bohren and Huffman's Appendix A; NaN where
// the source gives no figure.
struct Published {
  const char* source;
  Complex m;
  double x;
  double extinction, scattering, asymmetry, backscatter, absorption, forward;  // forward: (|S1|^2 + |S2|^2) / 2 at 0
};

TEST(Mie, MatchesThePublishedValues) {
  const double none = std::nan("");
  const Published rows[] = {
      {"Bohren and Huffman, r 0.525 um at 0.6328 um", {1.55, 0}, 2 * kPi * 0.525 / 0.6328, 3.10543, 3.10543, none,
       2.92534, none, none},
      {"Wiscombe, 1.5 at 10", {1.5, 0}, 10, 2.881999, 2.881999, 0.742913, none, none, 5208.56},
      {"Wiscombe, 1.5 at 100", {1.5, 0}, 100, 2.094388, 2.094388, 0.818246, none, none, 2.75508e7},
      {"Wiscombe, 1.5 at 1000", {1.5, 0}, 1000, 2.013945, 2.013945, 0.827882, none, none, none},
      {"Wiscombe, 1.5 + 0.1i at 10", {1.5, 0.1}, 10, 2.459791, 1.235144, 0.922350, none, 1.224646, none},
      {"Wiscombe, 1.5 + 0.1i at 1000", {1.5, 0.1}, 1000, 2.019703, 1.106932, 0.950880, none, none, none},
  };
  auto expectClose = [](double got, double published, const std::string& what) {
    if (std::isnan(published)) return;
    EXPECT_NEAR(got / published, 1, 1e-5) << what << ": " << got << " against " << published;
  };
  for (const Published& r : rows) {
    const MieCoefficients c = MieCoefficientsOf(r.m, r.x);
    const MieEfficiencies e = EfficienciesOf(c);
    const MieAmplitudes forward = AmplitudesAt(c, 1.0);
    const std::string name = r.source;
    expectClose(e.extinction, r.extinction, name + " Q_ext");
    expectClose(e.scattering, r.scattering, name + " Q_sca");
    expectClose(e.asymmetry, r.asymmetry, name + " g");
    expectClose(e.backscatter, r.backscatter, name + " Q_back");
    expectClose(e.absorption, r.absorption, name + " Q_abs");
    expectClose((std::norm(forward.s1) + std::norm(forward.s2)) / 2, r.forward, name + " forward intensity");
    // Forward, S1 = S2 and Q_ext = 4 Re S(0) / x^2, the optical theorem.
    EXPECT_NEAR(4 * forward.s1.real() / (r.x * r.x) / e.extinction, 1, 1e-10) << name;
  }
}

TEST(Mie, StaysFiniteAndPassiveUpToTheLargestSpheresAndMetals) {
  // x = 20,000 and K up to 10: no NaN, Q_sca within Q_ext, extinction near
  // 2 for so large a sphere (the extinction paradox), and the intensities
  // summed for many angles, and for their mirror images about 90 degrees,
  // are those of the amplitudes one by one.
  for (const Complex m : {Complex{1.5, 0}, Complex{1.33, 1e-3}, Complex{1.5, 10}, Complex{0.2, 3.4}}) {
    for (const double x : {0.01, 1.0, 20000.0}) {
      const MieCoefficients c = MieCoefficientsOf(m, x);
      const MieEfficiencies e = EfficienciesOf(c);
      ASSERT_TRUE(std::isfinite(e.extinction) && std::isfinite(e.scattering) && std::isfinite(e.asymmetry))
          << m << " " << x;
      EXPECT_LE(e.scattering, e.extinction * (1 + 1e-9)) << m << " " << x;
      EXPECT_GE(e.absorption, -1e-9 * e.extinction) << m << " " << x;
      if (x == 20000) {
        EXPECT_NEAR(e.extinction, 2, 0.01) << m;
      }
      // Those at the negated cosines come from the same angular functions.
      const std::vector<double> cosines = {1.0, 0.3, -0.999};
      const std::vector<double> together = UnpolarisedIntensities(c, cosines);
      std::vector<double> alongside(cosines.size(), 0.0), mirrored(cosines.size(), 0.0);
      AddUnpolarisedIntensities(c, cosines, 1.0, alongside, &mirrored);
      for (std::size_t j = 0; j < cosines.size(); ++j) {
        const MieAmplitudes s = AmplitudesAt(c, cosines[j]), back = AmplitudesAt(c, -cosines[j]);
        EXPECT_NEAR(together[j], (std::norm(s.s1) + std::norm(s.s2)) / 2, 1e-9 * together[j]) << m << " " << x;
        EXPECT_EQ(alongside[j], together[j]) << m << " " << x;
        EXPECT_NEAR(mirrored[j], (std::norm(back.s1) + std::norm(back.s2)) / 2, 1e-9 * mirrored[j]) << m << " " << x;
      }
    }
  }
}

// The integral of F over the sphere, sum of Gauss rules between `angles`.
double SphereIntegral(const std::function<double(double)>& f, const std::vector<double>& angles) {
  double total = 0;
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
    total += Rule::integrate([&](double g) { return f(g) * 2 * kPi * std::sin(g); }, angles[i], angles[i + 1]);
  }
  return total;
}

TEST(Mie, ScattersItsCrossSection) {
  // The integral of (|S1|^2 + |S2|^2) / 2 over the sphere over k^2 is
  // sigma_sca = Q_sca pi D^2 / 4: with x = k D / 2, the integral over x^2
  // is Q_sca pi. One sphere's F, on steps finer than its lobes.
  for (const double x : {10.0, 100.0}) {
    const MieCoefficients c = MieCoefficientsOf({1.53, 0.008}, x);
    std::vector<double> angles;
    for (int i = 0; i <= 4000; ++i) angles.push_back(kPi * i / 4000);
    const double integral = SphereIntegral(
        [&](double g) {
          const MieAmplitudes s = AmplitudesAt(c, std::cos(g));
          return (std::norm(s.s1) + std::norm(s.s2)) / 2;
        },
        angles);
    EXPECT_NEAR(integral / (x * x) / (EfficienciesOf(c).scattering * kPi), 1, 1e-6) << x;
  }
  // The distribution's F as the builder interpolates it, on the angles it
  // integrates: the mean cross-section, for the default dust and an
  // absorbing sphere at two levels (the largest particles' forward peaks,
  // 0.12 and 0.07 degrees wide, held by the grid).
  for (const ParticleDistribution sizes : {ParticleDistribution{300, kCleanlinessSlope, 1, 300},
                                           ParticleDistribution{500, kCleanlinessSlope, 1, 500}}) {
    for (const Complex m : {Complex{1.53, 0.008}, Complex{1.5, 0.1}}) {
      ParticleSettings settings;
      settings.sizes = sizes;
      settings.index = m;
      const ParticleScatter scatter(settings, std::max(1u, std::thread::hardware_concurrency()));
      std::vector<double> fine;  // the builder's 0.05-degree polar segments, within the grid
      for (int i = 0; i <= 3600; ++i) fine.push_back(kPi * i / 3600);
      const double integral = SphereIntegral([&](double g) { return scatter.Mean(g); }, fine);
      EXPECT_NEAR(integral / scatter.Wavenumber2() / scatter.Scattering(), 1, 1e-6) << sizes.level << " " << m;
      const double onGrid = SphereIntegral([&](double g) { return scatter.Mean(g); }, scatter.Angles());
      EXPECT_NEAR(onGrid / scatter.Wavenumber2() / scatter.Scattering(), 1, 1e-6) << sizes.level << " " << m;
    }
  }
}

TEST(ParticleSizes, CoverTheSurfaceAsTheCheckValuesSay) {
  // Integrated from 1 um to L with s = 0.926, in %, to the digits given; the
  // standard's empirical formula within 15 %.
  struct Case {
    double level, coverage;
  };
  for (const Case c : {Case{100, 0.000252}, Case{200, 0.00417}, Case{300, 0.0253}, Case{500, 0.294}, Case{1000, 11.4}}) {
    const ParticleDistribution d{c.level, kCleanlinessSlope, 1, c.level};
    const double percent = AreaCoverage(d) * 100;
    const double digits = std::pow(10.0, std::floor(std::log10(c.coverage)) - 2);  // three significant digits
    EXPECT_NEAR(percent, c.coverage, 0.5 * digits) << c.level;
    EXPECT_NEAR(EmpiricalAreaCoverage(c.level) * 100 / percent, 1, 0.15) << c.level;
  }
  // One particle per 0.1 m^2 at L itself; the counts between two diameters
  // add up, and none beyond the largest.
  const ParticleDistribution d{300, kCleanlinessSlope, 1, 300};
  EXPECT_NEAR(CumulativeCount(d, 300), 1, 1e-12);
  EXPECT_NEAR(ParticlesAbove(d, 1), CumulativeCount(d, 1) - 1, 1e-6);
  EXPECT_EQ(ParticlesAbove(d, 300), 0);
  double banded = 0;
  for (const SizeBand& b : SizeBands(d, 0.6328)) banded += b.perArea;
  EXPECT_NEAR(banded / ParticlesPerArea(d), 1, 1e-12);
}

ModelParameters Particulate(double level, double reflectance) {
  ModelOptions o;
  o.model = "particulate";
  o.parameters.cleanliness = level;
  o.parameters.reflectance = reflectance;
  ResolveModel(o);
  return o.parameters;
}

TEST(ParticulateModel, TotalIntegratedScatterAtNormalIncidenceHasItsClosedForms) {
  // R = 0: only the particle lit by the beam and seen directly scatters
  // back into the half-space, N_A times the cross-section into the half
  // of the sphere behind the sphere's forward direction. R = 1: all the
  // light both beams scatter ends above the surface, 2 N_A sigma_sca.
  const ModelParameters black = Particulate(300, 0), mirror = Particulate(300, 1);
  const ParticleScatter& s = *black.particleScatter;
  std::vector<double> back;
  for (int i = 0; i <= 1800; ++i) back.push_back(kPi / 2 + kPi / 2 * i / 1800);
  const double backwards = SphereIntegral([&](double g) { return s.Mean(g); }, back) / s.Wavenumber2();
  EXPECT_NEAR(BuildTable(black, 101).scalar / (s.PerArea() * backwards), 1, 1e-4);
  EXPECT_NEAR(BuildTable(mirror, 101).scalar / (2 * s.PerArea() * s.Scattering()), 1, 1e-4);
}

TEST(ParticulateModel, RingIntegralsAreThoseOfTheIntensityAroundTheRing) {
  // The builder integrates the particles around a ring along the pieces of
  // their interpolated scatter; here a fine composite rule integrates the
  // intensity as every other use of the model evaluates it, direction by
  // direction, over the arc above the surface. CL 500 up to 500 um holds
  // the narrowest backscatter, at rings through the reversed beam
  // (theta = 2P); rings beyond 90 - P are cut by the surface.
  const ModelParameters dust = Particulate(500, 0.8);
  ModelParameters metal = dust;  // the substrate's Fresnel reflectance, the same particles
  metal.materialQ = true;
  metal.index = {0.2, 3.4};
  struct Case {
    double polar, azimuth, theta;
  };
  const Case cases[] = {{5, 0, 3},      {5, 30, 10},     {10, 45, 20},  {10, 45, 20.003}, {20, 15, 1},
                        {20, 90, 40},   {20, 60, 69.9},  {20, 60, 75},  {20, 0, 105},     {15, 90, 90}};
  // Gauss-Legendre on 2^13 even panels of each half of the arc, far finer
  // than the pieces of F the ring crosses: 1e-12 and better.
  constexpr int kPanels = 1 << 13;
  auto composite = [](const std::function<double(double)>& f, double a, double b) {
    double sum = 0;
    for (int i = 0; i < kPanels; ++i) {
      sum += Rule::integrate(f, a + (b - a) * i / kPanels, a + (b - a) * (i + 1) / kPanels);
    }
    return sum;
  };
  for (const ModelParameters& parameters : {dust, metal}) {
    for (const Case& c : cases) {
      const NodeModel model = ModelAt(parameters, c.polar, c.azimuth);
      const double t = c.theta * kPi / 180, cosT = std::cos(t), sinT = std::sin(t);
      const RingArc arc = ArcAboveSurface(model, c.theta);
      auto along = [&](double phiDeg) {
        const double f = phiDeg * kPi / 180;
        return model.Intensity(c.theta, cosT, sinT, std::cos(f), std::sin(f));
      };
      // Split at the ring's highest point, nearest the reversed beam.
      const double integral = composite(along, arc.centre - arc.halfWidth, arc.centre) +
                              composite(along, arc.centre, arc.centre + arc.halfWidth);
      const std::string name = std::to_string(c.polar) + "," + std::to_string(c.azimuth) + " theta " +
                               std::to_string(c.theta) + (parameters.materialQ ? " metal" : "");
      EXPECT_NEAR(PolarDensity(model, c.theta) / (sinT * integral * kPi / 180), 1, 1e-11) << name;
      // The intensity from what the ring's directions share is the
      // intensity direction by direction, 0 below the surface.
      const RingPoint ring = model.PointOfRing(c.theta, cosT, sinT);
      for (const double phiDeg : {0.0, 37.0, 90.0, 181.0, 270.0, 359.5}) {
        const double f = phiDeg * kPi / 180, direct = along(phiDeg);
        EXPECT_NEAR(model.Intensity(ring, std::cos(f), std::sin(f)), direct, 1e-12 * direct) << name << " " << phiDeg;
      }
    }
  }
}

TEST(ParticulateModel, RefusesWhatItCannotHold) {
  TempDir dir;
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--model", "particulate"}, "give --cleanliness L"},
      {{"--model", "abg", "--cleanliness", "300"}, "give --particles L"},
      {{"--model", "particulate", "--cleanliness", "300", "--particles", "200"}, "--particles adds particles"},
      {{"--model", "particulate", "--cleanliness", "300", "--side", "transmit"}, "--side reflect only"},
      {{"--model", "lambertian", "--particles", "300", "--side", "transmit"}, "--side reflect only"},
      {{"--model", "particulate", "--cleanliness", "300", "--particle-diameters", "0.5,100"}, "from 1 um on"},
      {{"--model", "particulate", "--cleanliness", "300", "--particle-diameters", "100,50"}, "MIN,MAX"},
      {{"--model", "particulate", "--cleanliness", "2000"}, "more than all of it"},
      {{"--model", "particulate", "--cleanliness", "300", "--particle-index", "1.5,20"}, "absorbs beyond"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"make-tables", dir.str()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.says << ": " << run.err;
  }
}

TEST(ParticulateModel, ARoughMirrorWithParticlesPassesCheckTraceAndItsFigures) {
  TempDir dir;
  const auto made = RunTool({"make-tables", dir.str(), "--model", "k-correlation", "--particles", "300", "--report",
                             (dir.path() / "nodes.csv").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The summary: the particles' coverage, their TIS and each part's share.
  EXPECT_NE(made.out.find("they cover 0.0253 % of the surface"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("The particles' total integrated scatter at normal incidence"), std::string::npos);
  EXPECT_NE(made.out.find("the k-correlation model"), std::string::npos) << made.out;
  const auto checked = RunTool({"check", dir.str()});
  EXPECT_EQ(checked.status, 0) << checked.out;
  const auto traced = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "200000", "--threads", "4",
                               "--model", "k-correlation", "--particles", "300"});
  EXPECT_EQ(traced.status, 0) << traced.out << traced.err;
  EXPECT_NE(traced.out.find("The scattered rays follow the tables"), std::string::npos) << traced.out;

  // The source-fidelity figures at every node, as the report gives them,
  // and the printed TIS the model's integral: the roughness's and the
  // particles' add up.
  const NodeReport nodes = ReadNodeReport(dir.path() / "nodes.csv");
  EXPECT_EQ(nodes.rows.size(), 35u);
  for (const std::vector<double>& v : nodes.rows) {
    ASSERT_GE(v.size(), 17u);  // the figures, then the BSDF error's columns
    EXPECT_LE(v[5], 0.005) << v[0];        // KS distance
    EXPECT_NEAR(v[6], 1, 0.0025) << v[0];  // mean angle ratio
    EXPECT_NEAR(v[7], 1, 0.0025) << v[0];  // rms angle ratio
    EXPECT_GE(v[8], 0.0005) << v[0];       // share above the model's 99.9 % angle
    EXPECT_LE(v[8], 0.002) << v[0];
  }
  ModelOptions o;
  o.model = "k-correlation";
  o.parameters.particles = 300;
  ResolveModel(o);
  ModelParameters rough = o.parameters;
  rough.particles = 0;
  ModelParameters dust = o.parameters;
  dust.kind = ModelKind::kParticulate;
  dust.cleanliness = 300;
  dust.particles = 0;
  const host::TableFileRead written = host::ReadTableFile(host::TableFilePath(dir.str(), 101));
  ASSERT_EQ(written.state, host::TableFileState::kComplete);
  EXPECT_NEAR(written.contents.scalar / (BuildTable(rough, 101).scalar + BuildTable(dust, 101).scalar), 1, 1e-9);
}

}  // namespace
}  // namespace tqln::tool::test
