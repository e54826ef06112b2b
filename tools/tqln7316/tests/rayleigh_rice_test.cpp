// The k-correlation model's Rayleigh-Rice polarisation factor against closed
// forms worked out here by hand, the model built with it, and the profile
// spectrum's one- and two-sided conventions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/RayleighRice.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
using Complex = std::complex<double>;

const double kPi = std::acos(-1.0);
const double kRad = kPi / 180.0;

struct Material {
  const char* name;
  Complex index;
};
const Material kMaterials[] = {
    {"glass", {1.5, 0}}, {"aluminium at 633 nm", {1.37, 7.62}}, {"silicon", {3.88, 0.02}}, {"gold", {0.18, 3.43}}};

PolarisationFactors FactorsAt(Complex index, double thetaI, double thetaS, double phiS) {
  const RayleighRiceIncidence in = RayleighRiceAt(index, std::cos(thetaI * kRad), std::sin(thetaI * kRad));
  return RayleighRiceFactors(in, std::cos(thetaS * kRad), std::sin(thetaS * kRad), std::cos(phiS * kRad),
                             std::sin(phiS * kRad));
}

TEST(RayleighRice, TowardTheNormalAtNormalIncidenceQIsTheFresnelReflectance) {
  for (const Material& m : kMaterials) {
    // |(N - 1) / (N + 1)|^2 = ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2).
    const double n = m.index.real(), k = m.index.imag();
    const double r0 = ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k);
    EXPECT_NEAR(NormalReflectance(m.index), r0, 1e-15) << m.name;
    // The scattered azimuth means nothing along the normal: every one gives R.
    for (const double phi : {0.0, 30.0, 90.0, 200.0}) {
      const PolarisationFactors q = FactorsAt(m.index, 0, 0, phi);
      for (const Polarisation incident : {Polarisation::kS, Polarisation::kP, Polarisation::kUnpolarised}) {
        EXPECT_NEAR(IncidentQ(q, incident), r0, 1e-14) << m.name << " " << PolarisationName(incident) << " " << phi;
      }
    }
  }
}

TEST(RayleighRice, AtTheSpecularDirectionQIsTheFresnelReflectanceOfEachPolarisation) {
  // Toward the specular ray (theta_s = theta_i, phi_s = 0) first-order
  // scatter keeps the polarisation and Q_ss, Q_pp are |r_s|^2, |r_p|^2 with
  // r_s = (c - q) / (c + q), r_p = (eps c - q) / (eps c + q), q =
  // sqrt(eps - s^2): since (eps - 1) = (q - c)(q + c), Q_ss = |r_s|^2, and
  // (eps - 1)(q^2 - eps s^2) = eps^2 c^2 - q^2, Q_pp = |r_p|^2.
  for (const Material& m : kMaterials) {
    const Complex eps = m.index * m.index;
    for (const double theta : {5.0, 20.0, 45.0, 70.0}) {
      const double c = std::cos(theta * kRad), s = std::sin(theta * kRad);
      const Complex q = std::sqrt(eps - s * s);
      const PolarisationFactors f = FactorsAt(m.index, theta, theta, 0);
      EXPECT_NEAR(f.ss, std::norm((c - q) / (c + q)), 1e-13) << m.name << " " << theta;
      EXPECT_NEAR(f.pp, std::norm((eps * c - q) / (eps * c + q)), 1e-13) << m.name << " " << theta;
      EXPECT_EQ(f.sp, 0) << m.name;
      EXPECT_EQ(f.ps, 0) << m.name;
    }
  }
}

TEST(RayleighRice, AzimuthsFollowTheirPolarisations) {
  // Q_ss = |(eps - 1) cos(phi)|^2 / ... and Q_ps, Q_sp go as sin^2(phi):
  // at fixed theta_i, theta_s, each over its value at phi = 0 (or 90) is
  // cos^2(phi) (or sin^2(phi)).
  for (const Material& m : kMaterials) {
    const PolarisationFactors at0 = FactorsAt(m.index, 15, 40, 0), at90 = FactorsAt(m.index, 15, 40, 90);
    for (const double phi : {10.0, 45.0, 120.0, 250.0}) {
      const double c = std::cos(phi * kRad), s = std::sin(phi * kRad);
      const PolarisationFactors f = FactorsAt(m.index, 15, 40, phi);
      EXPECT_NEAR(f.ss, at0.ss * c * c, 1e-14) << m.name << " " << phi;
      EXPECT_NEAR(f.sp, at90.sp * s * s, 1e-14) << m.name << " " << phi;
      EXPECT_NEAR(f.ps, at90.ps * s * s, 1e-14) << m.name << " " << phi;
      // Unpolarised light is the mean of s and p, each summed over both
      // scattered polarisations.
      EXPECT_NEAR(IncidentQ(f, Polarisation::kUnpolarised), 0.5 * (f.ss + f.sp + f.ps + f.pp), 1e-15) << m.name;
    }
  }
}

TEST(RayleighRice, APerfectConductorHasTheGeometricFactors) {
  // As eps -> -infinity q -> sqrt(eps) dominates c and the factors lose eps:
  // Q_ss -> cos^2 phi, Q_sp -> sin^2 phi / cos^2 theta_s, Q_ps -> sin^2 phi /
  // cos^2 theta_i and Q_pp -> (cos phi - sin theta_i sin theta_s)^2 /
  // (cos theta_i cos theta_s)^2, to within about 1 / |sqrt(eps)| = 1e-5.
  const Complex conductor{1, 1e5};
  struct Case {
    double thetaI, thetaS, phi;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{10, 30, 40}, Case{20, 60, 170}, Case{5, 80, 90}}) {
    const double ci = std::cos(c.thetaI * kRad), si = std::sin(c.thetaI * kRad);
    const double cs = std::cos(c.thetaS * kRad), ss = std::sin(c.thetaS * kRad);
    const double cp = std::cos(c.phi * kRad), sp = std::sin(c.phi * kRad);
    const PolarisationFactors f = FactorsAt(conductor, c.thetaI, c.thetaS, c.phi);
    const double tolerance = 1e-4;
    EXPECT_NEAR(f.ss, cp * cp, tolerance) << c.thetaS;
    EXPECT_NEAR(f.sp, sp * sp / (cs * cs), tolerance) << c.thetaS;
    EXPECT_NEAR(f.ps, sp * sp / (ci * ci), tolerance) << c.thetaS;
    EXPECT_NEAR(f.pp, std::pow(cp - si * ss, 2) / std::pow(ci * cs, 2), tolerance) << c.thetaS;
  }
}

ModelParameters Mirror(Polarisation polarisation) {
  ModelParameters p;
  p.kind = ModelKind::kKCorrelation;
  p.maxAngle = 5;
  p.materialQ = true;
  p.index = {1.37, 7.62};
  p.polarisation = polarisation;
  return p;
}

TEST(RayleighRice, TheModelTakesQFromTheDirectionAgainstThePlaneOfIncidence) {
  // Node 504 (20 degrees, toward azimuth 45): the incident light travels
  // along (cos 45, sin 45) on the surface, and phi_s is the scattered
  // direction's azimuth from it. The BSDF with the material's Q over that
  // with the constant Q = 1 is Q itself.
  ModelParameters constant = Mirror(Polarisation::kS);
  constant.materialQ = false;
  constant.reflectance = 1;
  for (const Polarisation polarisation : {Polarisation::kS, Polarisation::kP, Polarisation::kUnpolarised}) {
    const NodeModel material = ModelAt(Mirror(polarisation), 20, 45), plain = ModelAt(constant, 20, 45);
    struct Direction {
      double thetaS, azimuthOnSurface;  // degrees
    };
    for (const Direction d : {Direction{20, 45}, Direction{35, 45}, Direction{30, 135}, Direction{50, 300}}) {
      const double st = std::sin(d.thetaS * kRad), a = d.azimuthOnSurface * kRad;
      const double dx = st * std::cos(a), dy = st * std::sin(a), dz = std::cos(d.thetaS * kRad);
      const double q = IncidentQ(FactorsAt(material.parameters.index, 20, d.thetaS, d.azimuthOnSurface - 45),
                                 polarisation);
      EXPECT_NEAR(material.Bsdf(dx, dy, dz) / plain.Bsdf(dx, dy, dz), q, 1e-12 * q)
          << PolarisationName(polarisation) << " " << d.thetaS << " " << d.azimuthOnSurface;
    }
  }
}

TEST(RayleighRice, AtNormalIncidenceSLightAlongXIsPLightAlongY) {
  // At normal incidence the only direction the light has is its field: s
  // light with the plane of incidence along x (table 101) and p light with
  // it along y (table 107) both have it along y, and scatter alike; s light
  // does not scatter alike toward every azimuth, unpolarised light does.
  const TableContents s = BuildTable(Mirror(Polarisation::kS), 101);
  const TableContents p = BuildTable(Mirror(Polarisation::kP), 107);
  EXPECT_NEAR(s.scalar, p.scalar, 1e-12 * s.scalar);
  double polar = 0, azimuth = 0;
  for (int k = 0; k <= 100; ++k) polar = std::max(polar, std::fabs(s.polar[k] - p.polar[k]));
  for (std::size_t i = 0; i < s.azimuth.size(); ++i) {
    azimuth = std::max(azimuth, std::fabs(double(s.azimuth[i]) - p.azimuth[i]));
  }
  EXPECT_LT(polar, 1e-9);
  EXPECT_LT(azimuth, 1e-4);
  const TableContents unpolarised = BuildTable(Mirror(Polarisation::kUnpolarised), 101);
  for (int c = 0; c <= 360; ++c) EXPECT_EQ(unpolarised.At(2, c), c);
}

TEST(RayleighRice, SLightAtNormalIncidenceScattersAsItsFactorsAcrossTheAzimuths) {
  // At theta_i = 0 Q_s = |eps - 1|^2 / |1 + sqrt(eps)|^2 (a cos^2 psi + b
  // sin^2 psi) with a = 1 / |c_s + q_s|^2, b = |q_s|^2 / |eps c_s + q_s|^2
  // and psi the surface azimuth from the plane of incidence, here along x:
  // psi = 180 - phi for the table's phi, the same cos^2 and sin^2. Over a
  // band of theta_s the azimuth's CDF is (phi / 2 + r sin(2 phi) / 4) / pi
  // with r = (a - b) / (a + b), taken at the band's middle: the
  // eighth-turn quantile is where that is 1/8.
  ModelParameters p = Mirror(Polarisation::kS);
  p.maxAngle = 60;
  const auto row = AzimuthRowQuantiles(ModelAt(p, 0, 0), 40);
  const Complex eps = p.index * p.index;
  const double cs = std::cos(40.5 * kRad), ss = std::sin(40.5 * kRad);
  const Complex qs = std::sqrt(eps - ss * ss);
  const double a = 1 / std::norm(cs + qs), b = std::norm(qs) / std::norm(eps * cs + qs), r = (a - b) / (a + b);
  double lo = 0, hi = kPi / 2;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (mid / 2 + r * std::sin(2 * mid) / 4 < kPi / 8 ? lo : hi) = mid;
  }
  // b > a: more light across the plane of incidence, the quantile after 45.
  EXPECT_GT(row[45], 45.5);
  EXPECT_NEAR(row[45], lo / kRad, 0.01);
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RayleighRice, AOneSidedProfileSpectrumIsItsTwoSidedTwinDoubled) {
  // A one-sided spectrum holds the power of both signs of frequency: 2e-5 of
  // it is 1e-5 two-sided, the same surface and set to the bit, and the same
  // numbers read as one-sided make a surface of half the power.
  TempDir one, two;
  const auto madeOne = RunTool({"make-tables", one.str(), "--model", "k-correlation", "--psd-1d", "one-sided",
                                "--psd-A", "2e-5", "--max-angle", "5"});
  const auto madeTwo = RunTool({"make-tables", two.str(), "--model", "k-correlation", "--psd-1d", "two-sided",
                                "--psd-A", "1e-5", "--max-angle", "5"});
  ASSERT_EQ(madeOne.status, 0) << madeOne.err;
  ASSERT_EQ(madeTwo.status, 0) << madeTwo.err;
  for (const char* file : {"TQLN7316101.bin", "TQLN7316304.bin", "TQLN7316507.bin"}) {
    EXPECT_EQ(Slurp(one.path() / "ZEV" / file), Slurp(two.path() / "ZEV" / file)) << file;
  }
  EXPECT_NE(madeOne.out.find("from the one-sided profile spectrum"), std::string::npos) << madeOne.out;
  ModelParameters p;
  p.kind = ModelKind::kKCorrelation;
  p.maxAngle = 5;
  p.psdA = 2e-5;
  p.spectrumForm = SpectrumForm::kOneSidedProfile;
  const double oneSided = BuildTable(p, 101).scalar;
  p.spectrumForm = SpectrumForm::kTwoSidedProfile;
  EXPECT_EQ(BuildTable(p, 101).scalar, 2 * oneSided);
  // The convention is a choice to make: --psd-1d alone is refused.
  const auto bare = RunTool({"make-tables", one.str(), "--model", "k-correlation", "--psd-1d", "--force"});
  EXPECT_EQ(bare.status, 2) << bare.out;
}

TEST(RayleighRice, MakeTablesSaysWhichQAndComparesTheMaterialsWithTheConstant) {
  TempDir dir;
  const auto run = RunTool({"make-tables", dir.str(), "--model", "k-correlation", "--index", "1.37,7.62",
                            "--polarisation", "p", "--max-angle", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  // ((0.37)^2 + 7.62^2) / ((2.37)^2 + 7.62^2) = 58.2013 / 63.6813.
  EXPECT_NE(run.out.find("Q: Rayleigh-Rice's polarisation factor of the material n = 1.37, k = 7.62"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("for p incident light"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Fresnel reflectance 0.9139"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Against the constant Q = 0.9139: total integrated scatter"), std::string::npos) << run.out;
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"--index", "1.37"}, {"--index", "0,7"}, {"--index", "1.4,7", "--reflectance", "0.9"},
        {"--polarisation", "s"}}) {
    std::vector<std::string> args{"make-tables", dir.str(), "--model", "k-correlation", "--force"};
    args.insert(args.end(), refused.begin(), refused.end());
    EXPECT_EQ(RunTool(args).status, 2) << refused.front();
  }
}

}  // namespace
}  // namespace tqln::tool::test
