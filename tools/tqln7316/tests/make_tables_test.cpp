// make-tables: the inversion of each model's distribution against closed
// forms, the table scalar, the models' equivalences and symmetry, the
// command's refusals and report, and its all-or-nothing write beside other
// writers.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "host/SystemCalls.h"
#include "host/TableFile.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/tests/NodeReport.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

constexpr double kAngleTolerance = 1e-6;  // degrees
const double kPi = std::acos(-1.0);
const double kRad = kPi / 180.0;

// The x in [lo, hi] where an increasing function reaches `target`, by plain
// bisection: an independent way to invert a closed form.
double Bisect(const std::function<double(double)>& f, double target, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Simpson's rule on n (even) steps.
double Simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4 : 2) * f(a + i * h);
  return sum * h / 3;
}

struct ClosedFormCase {
  const char* name;
  double top;  // cut-off, degrees
  Density density;  // in theta, degrees
  std::function<double(double)> quantile;  // closed form, fraction -> degrees
  int lastQuantile = 100;  // the tail of a narrow density is below double precision
};

TEST(Inversion, QuantilesMatchClosedFormsOfTheirDensities) {
  const double kappa = 300;  // a von Mises-Fisher spread of about 3.3 degrees
  const double b = 1e-3;
  const ClosedFormCase cases[] = {
      {"even over solid angle", 30, [](double t) { return std::sin(t * kRad); },
       [](double f) { return std::acos(1 - f * (1 - std::cos(30 * kRad))) / kRad; }},
      {"von Mises-Fisher", 40, [&](double t) { return std::exp(kappa * (std::cos(t * kRad) - 1)) * std::sin(t * kRad); },
       [&](double f) {
         const double tail = std::exp(kappa * (std::cos(40 * kRad) - 1));
         return std::acos(1 + std::log(1 - f * (1 - tail)) / kappa) / kRad;
       },
       99},
      {"A / (B + sin^2) times the projected solid angle", 40,
       [&](double t) { return std::sin(t * kRad) * std::cos(t * kRad) / (b + std::pow(std::sin(t * kRad), 2)); },
       [&](double f) {
         const double s2 = std::pow(std::sin(40 * kRad), 2);
         return std::asin(std::sqrt(b * (std::pow(1 + s2 / b, f) - 1))) / kRad;
       }},
  };
  for (const auto& c : cases) {
    const CumulativeDistribution cdf(c.density, 0, c.top, static_cast<int>(std::ceil(c.top / 0.05)));
    for (int k = 0; k <= c.lastQuantile; ++k) {
      EXPECT_NEAR(cdf.Quantile(k / 100.0), c.quantile(k / 100.0), kAngleTolerance) << c.name << ", quantile " << k;
      // The interpolated inverse agrees with the exact one.
      EXPECT_NEAR(cdf.InterpolatedQuantile(k / 100.0), c.quantile(k / 100.0), 1e-5) << c.name << ", quantile " << k;
    }
    // Mean and rms of the density against Simpson's rule on it.
    const double mass = Simpson(c.density, 0, c.top, 200000);
    const double mean = Simpson([&](double t) { return t * c.density(t); }, 0, c.top, 200000) / mass;
    const double square = Simpson([&](double t) { return t * t * c.density(t); }, 0, c.top, 200000) / mass;
    EXPECT_NEAR(cdf.Mean(), mean, 1e-9 * mean) << c.name;
    EXPECT_NEAR(cdf.Rms(), std::sqrt(square), 1e-9 * mean) << c.name;
  }
}

ModelParameters Model(ModelKind kind, double maxAngle = 40) {
  ModelParameters p;
  p.kind = kind;
  p.maxAngle = maxAngle;
  return p;
}

ModelParameters Abg(double a, double b, double g, double maxAngle = 40) {
  ModelParameters p = Model(ModelKind::kAbg, maxAngle);
  p.a = a;
  p.b = b;
  p.g = g;
  return p;
}

ModelParameters HarveyShack(double b0, double l, double s, double maxAngle = 40) {
  ModelParameters p = Model(ModelKind::kHarveyShack, maxAngle);
  p.b0 = b0;
  p.l = l;
  p.s = s;
  return p;
}

TEST(MakeTables, ScatterAnglesAtNormalIncidenceInvertTheClosedForms) {
  // At normal incidence |beta - beta0| = sin(theta) = u for every phi, and a
  // BSDF of u alone puts BSDF(u) u du into the angle: closed-form CDFs in u.
  struct Case {
    const char* name;
    ModelParameters parameters;
    std::function<double(double u)> cdf;
  };
  const Case cases[] = {
      {"abg B 1e-4", Abg(0.5, 1e-4, 2), [](double u) { return std::log(1 + u * u / 1e-4); }},
      {"abg B 0.02", Abg(0.5, 0.02, 2), [](double u) { return std::log(1 + u * u / 0.02); }},
      {"abg B 1e-7", Abg(0.5, 1e-7, 2), [](double u) { return std::log(1 + u * u / 1e-7); }},
      {"abg g 1", Abg(0.5, 1e-3, 1), [](double u) { return u - 1e-3 * std::log((1e-3 + u) / 1e-3); }},
      {"harvey-shack s -1.5 to 85", HarveyShack(3, 0.05, -1.5, 85),
       [](double u) { return std::pow(1 + u * u / 0.0025, 0.25) - 1; }},
      {"lambertian to 90", Model(ModelKind::kLambertian, 90), [](double u) { return u * u; }},
  };
  for (const Case& c : cases) {
    const double top = std::sin(c.parameters.maxAngle * kRad);
    const CumulativeDistribution angles = SourceScatterAngles(ModelAt(c.parameters, 0, 0));
    for (int k = 1; k <= 100; ++k) {
      const double u = Bisect(c.cdf, k / 100.0 * c.cdf(top), 0, top);
      EXPECT_NEAR(angles.Quantile(k / 100.0), std::asin(u) / kRad, kAngleTolerance) << c.name << " quantile " << k;
    }
  }
}

TEST(MakeTables, TableScalarIsTheTotalIntegratedScatter) {
  struct Case {
    const char* name;
    ModelParameters parameters;
    int table;
    double tis;
  };
  ModelParameters lambertian = Model(ModelKind::kLambertian);
  lambertian.rho = 0.3;
  ModelParameters floored = Abg(0.01, 1e-4, 2);
  floored.floor = 0.05;
  ModelParameters gaussian = Model(ModelKind::kGaussian);
  gaussian.peak = 2;
  gaussian.sigma = 3;
  // peak * integral of exp(-theta^2 / (2 sigma^2)) over the solid angle.
  const double gaussianTis =
      2 * 2 * kPi *
      Simpson([](double t) { return std::exp(-t * t / (2 * 9 * kRad * kRad)) * std::sin(t); }, 0, kPi / 2, 20000);
  ModelParameters kc = Model(ModelKind::kKCorrelation, 5);
  // The integral of the Rayleigh-Rice BRDF over the unit disc of beta at
  // normal incidence, where cos(theta_s) = sqrt(1 - rho^2).
  const double lambda = kc.wavelength, k = 16 * kPi * kPi / std::pow(lambda, 4) * kc.reflectance;
  const double kcTis = Simpson(
      [&](double rho) {
        const double f = rho / lambda;
        return k * std::sqrt(1 - rho * rho) * kc.psdA / std::pow(1 + std::pow(kc.psdB * f, 2), kc.psdC / 2) * 2 * kPi *
               rho;
      },
      0, 1, 200000);
  const Case cases[] = {
      {"abg g 2", Abg(0.01, 1e-4, 2), 101, kPi * 0.01 * std::log(1 + 1 / 1e-4)},  // pi A ln(1 + 1/B)
      {"abg wide", Abg(0.3, 0.05, 2), 101, kPi * 0.3 * std::log(1 + 1 / 0.05)},
      {"abg g 1", Abg(0.02, 1e-3, 1), 101, 2 * kPi * 0.02 * (1 - 1e-3 * std::log((1 + 1e-3) / 1e-3))},
      // 2 pi b0 l^2 [(1 + 1/l^2)^((s+2)/2) - 1] / (s + 2)
      {"harvey-shack", HarveyShack(3, 0.05, -1.5), 101,
       2 * kPi * 3 * 0.0025 * (std::pow(1 + 1 / 0.0025, 0.25) - 1) / 0.5},
      {"harvey-shack s -2", HarveyShack(3, 0.05, -2), 101, kPi * 3 * 0.0025 * std::log(1 + 1 / 0.0025)},
      {"lambertian", lambertian, 101, 0.3},
      {"lambertian at 20 degrees", lambertian, 507, 0.3},
      {"abg with a floor", floored, 101, kPi * 0.01 * std::log(1 + 1 / 1e-4) + 0.05},
      {"gaussian", gaussian, 101, gaussianTis},
      {"gaussian at 20 degrees", gaussian, 504, gaussianTis},
      {"k-correlation", kc, 101, kcTis},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(BuildTable(c.parameters, c.table).scalar, c.tis, 1e-8 * c.tis) << c.name;
  }
}

TEST(MakeTables, OneDimensionalSpectrumConvertsToTheSurfaceSpectrum) {
  ModelParameters p = Model(ModelKind::kKCorrelation);
  p.spectrumForm = SpectrumForm::kTwoSidedProfile;
  p.psdA = 2e-5;
  p.psdB = 8;
  // C1 = 2: A2 = A1 B Gamma(3/2) / (sqrt(pi) Gamma(1)) = A1 B / 2.
  p.psdC = 2;
  SurfaceSpectrum s = TwoDimensionalSpectrum(p);
  EXPECT_NEAR(s.a, 2e-5 * 8 / 2, 1e-18);
  EXPECT_EQ(s.c, 3);
  EXPECT_EQ(s.b, 8);
  // C1 = 3: A2 = A1 B Gamma(2) / (sqrt(pi) Gamma(3/2)) = 2 A1 B / pi, and the
  // roughness is the profile's: sigma^2 = sqrt(pi) A1 / B Gamma(1) / Gamma(3/2)
  // = 2 A1 / B.
  p.psdC = 3;
  s = TwoDimensionalSpectrum(p);
  EXPECT_NEAR(s.a, 2 * 2e-5 * 8 / kPi, 1e-18);
  EXPECT_NEAR(SpectrumRoughness(s, p.wavelength), std::sqrt(2 * 2e-5 / 8), 1e-15);
  // Two-dimensional, C > 2: sigma^2 = 2 pi A / (B^2 (C - 2)).
  EXPECT_NEAR(SpectrumRoughness({1e-5, 10, 4}, 0.5), std::sqrt(2 * kPi * 1e-5 / (100 * 2)), 1e-15);
}

double LargestPolarDifference(const TableContents& x, const TableContents& y) {
  double d = 0;
  for (int k = 0; k <= 100; ++k) d = std::max(d, std::fabs(x.polar[k] - y.polar[k]));
  return d;
}

double LargestAzimuthDifference(const TableContents& x, const TableContents& y) {
  double d = 0;
  for (std::size_t i = 0; i < x.azimuth.size(); ++i) d = std::max(d, std::fabs(double(x.azimuth[i]) - y.azimuth[i]));
  return d;
}

TEST(MakeTables, AbgWithGTwoIsHarveyShackWithSlopeMinusTwo) {
  // A / (B + d^2) = (A / B) / (1 + d^2 / B): b0 = A / B, l = sqrt(B), s = -2.
  const ModelParameters abg = Abg(0.01, 0.001, 2);
  const ModelParameters hs = HarveyShack(0.01 / 0.001, std::sqrt(0.001), -2);
  for (int number : {101, 305}) {
    const TableContents a = BuildTable(abg, number), h = BuildTable(hs, number);
    EXPECT_LT(LargestPolarDifference(a, h), 1e-9) << number;
    EXPECT_LT(LargestAzimuthDifference(a, h), 1e-4) << number;
    EXPECT_NEAR(a.scalar, h.scalar, 1e-12 * a.scalar) << number;
  }
}

ModelParameters Elliptical(double orientation, bool symmetrise) {
  ModelParameters p = Model(ModelKind::kElliptical);
  p.sigmaMajor = 8;
  p.sigmaMinor = 2;
  p.orientation = orientation;
  p.symmetrise = symmetrise;
  return p;
}

// How far a row is from mirror symmetry about the x axis, which takes the
// table's phi to 360 - phi: q[c] + q[360 - c] = 360 for a symmetric row.
double MirrorMiss(const TableContents& t, int row) {
  double miss = 0;
  for (int c = 0; c <= 360; ++c) miss = std::max(miss, std::fabs(double(t.At(row, c)) + t.At(row, 360 - c) - 360));
  return miss;
}

TEST(MakeTables, SymmetrisedEllipseIsTheMeanWithItsMirrorImage) {
  EXPECT_FALSE(MirrorSymmetric(Elliptical(30, false)));
  EXPECT_TRUE(MirrorSymmetric(Elliptical(30, true)));
  EXPECT_TRUE(MirrorSymmetric(Elliptical(90, false)));
  EXPECT_TRUE(MirrorSymmetric(Elliptical(-180, false)));
  const TableContents tilted = BuildTable(Elliptical(30, false), 101);
  const TableContents symmetrised = BuildTable(Elliptical(30, true), 101);
  // The tilted ellipse breaks the mirror symmetry the plug-in assumes; its
  // symmetrised mean keeps it, and is the same for the mirrored orientations.
  EXPECT_GT(MirrorMiss(tilted, 5), 1.0);
  EXPECT_LT(MirrorMiss(symmetrised, 5), 1e-4);
  EXPECT_LT(MirrorMiss(BuildTable(Elliptical(0, false), 101), 5), 1e-4);
  for (const double mirrored : {-30.0, 150.0}) {
    const TableContents other = BuildTable(Elliptical(mirrored, true), 101);
    EXPECT_LT(LargestPolarDifference(symmetrised, other), 1e-9) << mirrored;
    EXPECT_LT(LargestAzimuthDifference(symmetrised, other), 1e-4) << mirrored;
  }
}

TEST(MakeTables, EllipticalAzimuthRowsInvertTheClosedFormBandIntegral) {
  // At normal incidence the band integral over theta in [r, r + 1) has a
  // closed form: (exp(-Q sa^2 / 2) - exp(-Q sb^2 / 2)) / Q with s = sin(theta)
  // and Q = cos^2(alpha - psi) / s1^2 + sin^2(alpha - psi) / s2^2, where
  // alpha = 180 - phi is the surface azimuth the table's phi points to.
  const NodeModel model = ModelAt(Elliptical(30, false), 0, 0);
  const double s1 = 8 * kRad, s2 = 2 * kRad;
  for (int row : {0, 1, 6, 15}) {
    const double sa = std::sin(row * kRad), sb = std::sin((row + 1) * kRad);
    auto h = [&](double phi) {
      const double d = (180 - phi - 30) * kRad;
      const double q = std::pow(std::cos(d) / s1, 2) + std::pow(std::sin(d) / s2, 2);
      return (std::exp(-0.5 * q * sa * sa) - std::exp(-0.5 * q * sb * sb)) / q;
    };
    auto integral = [&](double upTo) { return Simpson(h, 0, upTo, 4000); };
    const double total = integral(360);
    const auto q = AzimuthRowQuantiles(model, row);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[360], 360);
    for (int c = 1; c < 360; ++c) {
      // The CDF's miss converted into degrees by the density there.
      const double miss = (integral(q[c]) - c / 360.0 * total) / h(q[c]);
      EXPECT_LT(std::fabs(miss), kAngleTolerance) << "row " << row << " column " << c;
    }
  }
}

TEST(MakeTables, AzimuthRowEndsStayWithinTheSupport) {
  // An azimuth density on [100, 250] only: the first and last columns lie
  // within it, placed so that a tenth of their share lies beyond the
  // 0.1/360 and 359.9/360 quantiles, as the source has it.
  auto density = [](double phi) { return phi < 100 || phi > 250 ? 0.0 : std::sin((phi - 100) / 150 * kPi); };
  const CumulativeDistribution azimuths(density, 0, 360, 360);
  const auto q = AzimuthEntries(azimuths);
  EXPECT_GE(q[0], 100);
  EXPECT_LE(q[360], 250);
  // The even spread between q[0] and q[1] puts a tenth of the column's share
  // below the source's 0.1/360 quantile.
  const double low = azimuths.Quantile(0.1 / 360);
  EXPECT_NEAR((low - q[0]) / (q[1] - q[0]), 0.1, 1e-6);
  // A density over the whole turn keeps 0 and 360.
  const auto whole =
      AzimuthEntries(CumulativeDistribution([](double phi) { return 2 + std::cos(phi * kRad); }, 0, 360, 360));
  EXPECT_EQ(whole[0], 0);
  EXPECT_EQ(whole[360], 360);
}

TEST(MakeTables, EllipticalTablesChangeWithIncidenceAndRowsWithScatterAngle) {
  ModelParameters p = Model(ModelKind::kElliptical);
  const auto largestDifference = [](const TableContents& x, int rx, const TableContents& y, int ry) {
    double d = 0;
    for (int c = 0; c <= 360; ++c) d = std::max(d, std::fabs(double(x.At(rx, c)) - y.At(ry, c)));
    return d;
  };
  const TableContents t201 = BuildTable(p, 201), t207 = BuildTable(p, 207), t101 = BuildTable(p, 101);
  EXPECT_GT(largestDifference(t201, 5, t207, 5), 1.0) << "incidence in and across the major axis";
  EXPECT_GT(largestDifference(t101, 2, t101, 20), 1.0) << "small and large scatter angles";
  EXPECT_NE(t201.polar[50], t207.polar[50]);
}

TEST(MakeTables, WritesWhatItBuildsReportsAndRefusesToOverwrite) {
  TempDir dir;
  const std::string report = (dir.path() / "nodes.csv").string();
  const auto first = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2.5", "--sigma-growth",
                              "0.05", "--report", report});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string error;
  const auto set = LoadTableSet(dir.str(), error);
  ASSERT_NE(set, nullptr) << error;
  ModelParameters p;
  p.sigma = 2.5;
  p.sigmaGrowth = 0.05;
  for (int number : {101, 304, 507}) {
    const TableContents built = BuildTable(p, number);
    for (int k = 0; k <= 100; ++k) EXPECT_EQ(set->polar[TablePosition(number)][k], built.polar[k]) << number;
  }
  // The width grows with the incidence polar angle.
  EXPECT_GT(set->polar[TablePosition(501)][50], set->polar[TablePosition(101)][50]);
  // The worst node's figures, and every node's in the report.
  EXPECT_NE(first.out.find("The plug-in's scatter angles against the model, worst of the 35 nodes: KS distance"),
            std::string::npos) << first.out;
  const NodeReport nodes = ReadNodeReport(report);
  // The figures, the BSDF error by region among them (the worst region's
  // error and ratio, the mean error), then where the worst region lies, the
  // rings' outer edges, and each region's source share and ratio.
  std::string header =
      "table,incidence_polar_deg,incidence_azimuth_deg,tis,share_within_max_angle,ks_distance,mean_ratio,"
      "rms_ratio,share_above_model_p999,row50_share,redrawn_share,azimuth_ks_beyond_50,model_p99_deg,"
      "share_beyond_model_p99,last_entry_deg,model_share_beyond_last_entry,model_square_share_beyond_p99,"
      "bsdf_worst_error,bsdf_worst_ratio,bsdf_mean_error,bsdf_worst_inner_deg,bsdf_worst_outer_deg,"
      "bsdf_worst_azimuth_from_deg,bsdf_worst_source_share";
  for (int ring = 0; ring < 7; ++ring) header += fmt::format(",bsdf_ring{}_outer_deg", ring);
  for (int region = 0; region < 56; ++region) {
    header += fmt::format(",bsdf_r{0}s{1}_source_share,bsdf_r{0}s{1}_ratio", region / 8, region % 8);
  }
  EXPECT_EQ(nodes.header, header);
  EXPECT_EQ(nodes.rows.size(), 35u);
  constexpr std::size_t kBsdfFirst = 17, kRingEdges = 24, kRegions = 31;
  for (std::size_t row = 0; row < nodes.rows.size(); ++row) {
    const std::vector<double>& v = nodes.rows[row];
    const int number = TableNumberAt(static_cast<int>(row));
    const std::string line = "table " + std::to_string(number);
    ASSERT_EQ(v.size(), kRegions + 2 * 56) << line;
    EXPECT_EQ(v[0], number);
    // A Gaussian of 2.5 degrees is held within 3 % in every region, where
    // the last percent is the format's.
    EXPECT_LT(v[kBsdfFirst], 0.03) << line;
    for (std::size_t i = kRingEdges + 1; i < kRegions; ++i) EXPECT_GT(v[i], v[i - 1]) << line;
    double source = 0;
    for (std::size_t i = kRegions; i < v.size(); i += 2) source += v[i];
    EXPECT_NEAR(source, 1, 1e-9) << line;
    EXPECT_LT(v[5], 0.005) << line;                      // KS distance
    EXPECT_NEAR(v[6], 1, 0.0025) << line;                // mean ratio
    EXPECT_GT(v[8], 0.0005) << line;                     // share above the 99.9 % angle
    EXPECT_LT(v[8], 0.002) << line;
    // The far wing: the Gaussian's 99 % angle, sigma sqrt(2 ln 100) with
    // the sigma of the node, to within what the cosine of the angle changes
    // on the sphere; the rays beyond it within the KS distance of 1 %; the
    // last entry as written, and the Gaussian's share beyond it,
    // exp(-t^2 / (2 sigma^2)), about. The report has 9 digits.
    const double sigma = 2.5 + 0.05 * NodePolarAngle(static_cast<int>(v[0]));
    EXPECT_NEAR(v[12], sigma * std::sqrt(2 * std::log(100.0)), 0.01 * v[12]) << line;
    EXPECT_NEAR(v[13], 0.01, v[5]) << line;
    EXPECT_NEAR(v[14], set->polar[TablePosition(static_cast<int>(v[0]))][100], 1e-8 * v[14]) << line;
    EXPECT_NEAR(v[15], std::exp(-v[14] * v[14] / (2 * sigma * sigma)), 0.05 * v[15]) << line;
    // The share of the mean square angle beyond the 99 % angle t: of a
    // Gaussian on the plane, (t^2 + 2 sigma^2) exp(-t^2 / (2 sigma^2)) /
    // (2 sigma^2) = (ln 100 + 1) / 100.
    EXPECT_NEAR(v[16], (std::log(100.0) + 1) / 100, 0.01 * v[16]) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(report + ".partial"));

  const auto again = RunTool({"make-tables", dir.str(), "--model", "abg"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds a table set"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  // ABg with its defaults keeps the whole half-space, every node's total
  // integrated scatter (at 40 degrees it lost 12.8 %).
  const auto forced = RunTool({"make-tables", dir.str(), "--model", "abg", "--force", "--report", report});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out.find("cuts off"), std::string::npos) << forced.out;
  for (const std::vector<double>& v : ReadNodeReport(report).rows) {
    ASSERT_GT(v.size(), 4u);
    EXPECT_GE(v[4], 0.999) << "table " << v[0];
  }
}

// Whether the set keeps the fidelity promise, said by make-tables and, from
// the manifest, by check and show: a Gaussian of 2 degrees keeps it at every
// node; the heaviest tail (Harvey-Shack, l = 0.001, s = -3.5) holds the KS
// distance, the share above the 99.9 % angle and the mean at every node and
// gives up the rms, last in the order, which --strict-fidelity makes a
// failure, the set written all the same.
TEST(MakeTables, SaysWhetherTheSetKeepsTheFidelityPromiseAndWhatAHeavyTailGivesUp) {
  TempDir dir;
  const std::string gaussian = (dir.path() / "gaussian").string(), heavy = (dir.path() / "heavy").string();
  const auto kept = RunTool({"make-tables", gaussian, "--model", "gaussian", "--sigma", "2", "--strict-fidelity"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("Every node keeps the fidelity promise: KS distance at most 0.005, mean and rms angle "
                          "within 0.25 % of the model's, 0.05 % to 0.2 % of the rays above its 99.9 % angle.\n"),
            std::string::npos)
      << kept.out;

  const std::vector<std::string> model = {"--model", "harvey-shack", "--b0", "10", "--l", "0.001", "--s", "-3.5"};
  std::vector<std::string> args = {"make-tables", heavy};
  args.insert(args.end(), model.begin(), model.end());
  const auto warned = RunTool(args);
  EXPECT_EQ(warned.status, 0) << warned.err;
  for (const char* said : {"Warning: 35 of the 35 nodes miss the fidelity promise; given up: the rms angle 0.7",
                           "times the model's at 35 nodes (worst: table 101; promised 1 +- 0.0025).\n",
                           "the entries hold them in this order and give up the last: the KS distance, the share "
                           "above the model's 99.9 % angle, the mean angle, the rms angle.",
                           "of the model's mean square angle lies beyond its 99 % angle (table "}) {
    EXPECT_NE(warned.out.find(said), std::string::npos) << said << "\n" << warned.out;
  }
  args.insert(args.end(), {"--force", "--strict-fidelity", "--json"});
  const auto strict = RunTool(args);
  EXPECT_EQ(strict.status, 1) << strict.err;
  const nlohmann::json doc = nlohmann::json::parse(strict.out);
  EXPECT_EQ(doc["exit_status"], 1);
  const nlohmann::json& fidelity = doc["fidelity"];
  EXPECT_EQ(fidelity["holds"], false);
  EXPECT_EQ(fidelity["order"],
            nlohmann::json::array({"ks_distance", "share_above_model_p999", "mean_ratio", "rms_ratio"}));
  EXPECT_EQ(fidelity["given_up"], nlohmann::json::array({"rms_ratio"}));
  EXPECT_EQ(fidelity["promise"]["rms_ratio"]["least"], 0.9975);
  EXPECT_EQ(fidelity["misses"].size(), 35u);
  for (const auto& node : doc["nodes"]) {
    EXPECT_LE(node["ks_distance"].get<double>(), 0.005) << node;
    EXPECT_NEAR(node["mean_ratio"].get<double>(), 1, 0.0025) << node;
    EXPECT_GE(node["share_above_model_p999"].get<double>(), 0.0005) << node;
    EXPECT_LE(node["share_above_model_p999"].get<double>(), 0.002) << node;
    EXPECT_LT(node["rms_ratio"].get<double>(), 0.9975) << node;
  }

  // The set was written, and wherever it is looked at it says so.
  const std::string repeated = "Warning: when the set was made, 35 of the 35 nodes miss the fidelity promise; given "
                               "up: the rms angle 0.7";
  for (const char* command : {"check", "show"}) {
    const auto run = RunTool({command, heavy});
    EXPECT_EQ(run.status, 0) << command << run.err;
    EXPECT_NE(run.out.find(repeated), std::string::npos) << command << "\n" << run.out;
    const auto json = RunTool({command, heavy, "--json"});
    const nlohmann::json manifest = nlohmann::json::parse(json.out)["manifest"];
    EXPECT_EQ(manifest["fidelity"]["holds"], false) << command;
    EXPECT_EQ(manifest["fidelity"]["given_up"], nlohmann::json::array({"rms_ratio"})) << command;
  }
  const auto checked = RunTool({"check", gaussian});
  EXPECT_EQ(checked.out.find("miss the fidelity promise"), std::string::npos) << checked.out;
}

TEST(MakeTables, RefusesAReportItCannotWriteAndAModelThatScattersNothing) {
  TempDir dir;
  const auto run = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--report",
                            (dir.path() / "no such folder" / "nodes.csv").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  const auto black = RunTool({"make-tables", dir.str(), "--model", "lambertian", "--rho", "0"});
  EXPECT_EQ(black.status, 1);
  EXPECT_NE(black.err.find("scatters nothing"), std::string::npos) << black.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ZEV" / "TQLN7316101.bin"));
}

TEST(MakeTables, RefusesAmplitudesWhoseIntegralsOverflow) {
  // The integrals of these models overflow a double; the refusal is one
  // line, bad usage, and nothing is written.
  TempDir dir;
  const std::vector<std::string> cases[] = {
      {"--model", "abg", "--A", "1e308"},
      {"--model", "abg", "--A", "1e10", "--B", "1e-300"},
      {"--model", "harvey-shack", "--b0", "1e308"},
      {"--model", "k-correlation", "--psd-A", "1e308"},
      {"--model", "gaussian", "--peak", "1e308"},
      {"--model", "elliptical", "--peak", "1e308"},
  };
  for (const auto& model : cases) {
    std::vector<std::string> args{"make-tables", dir.str()};
    args.insert(args.end(), model.begin(), model.end());
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << model[1] << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("too strong to integrate"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ZEV")) << model[1];
  }
  // Past that check, the quadrature's own refusal of what overflowed is the
  // same refusal, from whichever worker met it.
  ModelParameters p;
  p.kind = ModelKind::kAbg;
  p.a = 1e308;
  try {
    BuildNodeTables(p, 4);
    ADD_FAILURE() << "an overflowing model was built";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("The abg model is too strong to integrate: its integrals at table "),
              std::string::npos)
        << e.what();
  }
}

// The same intensity everywhere at every node, as a BSDF written in Python or
// a measurement comes to the builder: a grid per node.
class ConstantGrids : public TabulatedSource {
 public:
  explicit ConstantGrids(double intensity) : intensity_(intensity) {}
  std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double) const override {
    const double v = intensity_;
    return std::make_shared<TabulatedIntensity>([v](double, double) { return v; }, 90 + polarDeg);
  }

 private:
  double intensity_;
};

TEST(MakeTables, RefusesTabulatedIntensitiesWhoseIntegralsOverflow) {
  // A flat intensity's integrals overflow a double from about 1e300 on. From
  // 1e305 the grid itself is refused before anything of it is integrated;
  // below that bound, the integral that overflowed is refused where it is
  // summed, before the inversion's interpolation could be made of infinite
  // and NaN nodes. Either way it is the one refusal.
  struct Case {
    double intensity;
    const char* why;
  };
  for (const Case c : {Case{1e300, "its integrals at table 101 overflow"}, Case{1e305, "its intensity reaches 1e+305"},
                       Case{1e306, "its intensity reaches 1e+306"}, Case{1e307, "its intensity reaches 1e+307"},
                       Case{1e308, "its intensity reaches 1e+308"}}) {
    ModelParameters p;
    p.kind = ModelKind::kTabulated;
    p.tabulated = std::make_shared<ConstantGrids>(c.intensity);
    try {
      BuildNodeTables(p, 1);
      ADD_FAILURE() << c.intensity << " was built";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("The measured model is too strong to integrate: ") + c.why, 0), 0u)
          << e.what();
    }
  }
  ModelParameters p;
  p.kind = ModelKind::kTabulated;
  p.tabulated = std::make_shared<ConstantGrids>(1e290);
  for (const NodeTable& node : BuildNodeTables(p, 4)) EXPECT_TRUE(std::isfinite(node.table.scalar)) << node.figures.table;
}

TEST(Inversion, ADistributionWhoseSumsOverflowIsRefusedWhereItIsIntegrated) {
  // Each segment's mass is finite, their sum is not: no quantile or
  // interpolation can be made of it.
  for (const double density : {1e307, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_THROW(CumulativeDistribution([density](double) { return density; }, 0, 180, 3600), std::overflow_error)
        << density;
  }
  const CumulativeDistribution flat([](double) { return 1e300; }, 0, 180, 3600);
  EXPECT_NEAR(flat.Quantile(0.5), 90, kPromisedQuantileAccuracy);
}

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of every table file of the set below `root`, by number; a
// missing file or a directory in its place reads as empty.
std::map<int, std::string> SetBytes(const fs::path& root) {
  std::map<int, std::string> bytes;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const fs::path path = host::TableFilePath(root.string(), number);
    bytes[number] = fs::is_regular_file(path) ? Slurp(path) : "";
  }
  return bytes;
}

bool HoldsTemporaries(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tqln7316-") != std::string::npos) return true;
  }
  return false;
}

// The Gaussian width the set's manifest records, or -1 when it has none
// that can be read.
double ManifestSigma(const fs::path& root) {
  const auto m = nlohmann::json::parse(Slurp(root / "ZEV" / "TQLN7316-manifest.json"), nullptr, false);
  if (m.is_discarded() || !m.contains("model")) return -1;
  return m["model"]["parameters"].value("sigma_deg", -1.0);
}

// A set of one model, and the bytes a set of another would have: a write of
// the second over the first must leave one or the other, never a mix.
// The number the host wants as the surface's scatter fraction: the TIS at
// the incidence, with its range over the grid, said by make-tables and show
// alike; show's at an incidence is the blend's TIS there.
TEST(MakeTables, SaysTheScatterFractionToEnterInTheHost) {
  TempDir dir;
  const auto made = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2", "--sigma-growth", "0.2"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<double> scalars;
  for (int position = 0; position < kTableCount; ++position) {
    scalars.push_back(host::ReadTableFile(host::TableFilePath(dir.str(), TableNumberAt(position))).contents.scalar);
  }
  const auto low = std::min_element(scalars.begin(), scalars.end()) - scalars.begin();
  const auto high = std::max_element(scalars.begin(), scalars.end()) - scalars.begin();
  ASSERT_NE(low, high);
  std::ostringstream range;
  range.precision(6);
  range << "; over the grid the TIS runs from " << scalars[low] << " (table " << TableNumberAt(static_cast<int>(low))
        << ") to " << scalars[high] << " (table " << TableNumberAt(static_cast<int>(high)) << "). The plug-in scatters "
        << "every ray the host hands it, so the host's fraction alone sets how much light scatters.\n";
  std::ostringstream atNormal;
  atNormal.precision(6);
  atNormal << "Scatter fraction for the host: enter the TIS at the surface's incidence, " << scalars[0]
           << " at normal incidence" << range.str();
  EXPECT_NE(made.out.find(atNormal.str()), std::string::npos) << made.out;

  const auto shown = RunTool({"show", dir.str(), "--incidence", "12.5,40"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto blend = shown.out.find("  blend  TIS ");
  ASSERT_NE(blend, std::string::npos) << shown.out;
  const std::string tis = shown.out.substr(blend + 13, shown.out.find(',', blend) - blend - 13);
  EXPECT_NE(shown.out.find("Scatter fraction for the host: enter the TIS at the surface's incidence, " + tis +
                           " at 12.5, 40 degrees" + range.str()),
            std::string::npos)
      << shown.out;
  const auto node = RunTool({"show", dir.str(), "--table", "304"});
  std::ostringstream at304;
  at304.precision(6);
  at304 << "enter the TIS at the surface's incidence, " << scalars[TablePosition(304)] << " at table 304's incidence (";
  EXPECT_NE(node.out.find(at304.str()), std::string::npos) << node.out;
}

class Overwrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunTool({"make-tables", dir_.str(), "--model", "gaussian"}).status, 0);
    old_ = SetBytes(dir_.path());
    ASSERT_EQ(RunTool({"make-tables", other_.str(), "--model", "gaussian", "--sigma", "2"}).status, 0);
    new_ = SetBytes(other_.path());
  }
  std::vector<std::string> WriteB() const {
    return {"make-tables", dir_.str(), "--model", "gaussian", "--sigma", "2", "--force"};
  }

  TempDir dir_, other_;
  std::map<int, std::string> old_, new_;
};

TEST_F(Overwrite, ADirectoryInATablesPlaceLeavesTheOldSet) {
  const fs::path place = host::TableFilePath(dir_.str(), 305);
  fs::remove(place);
  fs::create_directories(place / "someone's data");
  old_[305] = "";
  const auto run = RunTool(WriteB());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(place.string() + " is a directory, not a table file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing was written"), std::string::npos) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), old_);
  EXPECT_TRUE(fs::is_directory(place / "someone's data"));
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

TEST_F(Overwrite, AFailedWriteLeavesTheOldSet) {
  // Files may grow to 32 kB only, less than one table: the first write fails,
  // as on a full disk.
  const auto run = RunTool(WriteB(), "ulimit -f 64;");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing was changed in " + dir_.str() + "/ZEV"), std::string::npos) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), old_);
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
  // The next run writes the new set whole.
  EXPECT_EQ(RunTool(WriteB()).status, 0);
  EXPECT_EQ(SetBytes(dir_.path()), new_);
}

TEST_F(Overwrite, AFailedWriteLeavesTheOldManifestWithTheOldTables) {
  const fs::path manifest = dir_.path() / "ZEV" / "TQLN7316-manifest.json";
  const std::string before = Slurp(manifest);
  ASSERT_EQ(ManifestSigma(dir_.path()), 3.0);
  const auto run = RunTool(WriteB(), "ulimit -f 64;");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Slurp(manifest), before);
  EXPECT_EQ(SetBytes(dir_.path()), old_);
  const auto check = RunTool({"check", dir_.str()});
  EXPECT_NE(check.out.find(": make-tables " + dir_.str() + " --model gaussian\n"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("changed since"), std::string::npos) << check.out;
  // The next run's manifest takes the old one's place, and a file of the
  // user's is still carried over.
  std::ofstream(dir_.path() / "ZEV" / "notes.txt") << "mine";
  ASSERT_EQ(RunTool(WriteB()).status, 0);
  EXPECT_EQ(ManifestSigma(dir_.path()), 2.0);
  EXPECT_EQ(Slurp(dir_.path() / "ZEV" / "notes.txt"), "mine");
  const auto after = RunTool({"check", dir_.str()});
  EXPECT_NE(after.out.find(" --model gaussian --sigma 2 --force\n"), std::string::npos) << after.out;
  EXPECT_EQ(after.out.find("changed since"), std::string::npos) << after.out;
}

TEST_F(Overwrite, AnInterruptedWriteLeavesOneSetWhole) {
  // Interrupted once its staging folder is made or while it builds, a
  // writer leaves the old set; half way through writing the tables, the
  // interrupt waits for the write to end, and the new set is there whole.
  // Either way no temporary remains, and the manifest is that of the tables
  // there.
  struct Moment {
    const char* point;
    bool written;
  };
  for (const Moment m : {Moment{"staged", false}, Moment{"building", false}, Moment{"writing", true}}) {
    for (int signal : {SIGINT, SIGTERM}) {
      HeldTool tool = StartToolHeldAt(WriteB(), m.point);
      ASSERT_NE(tool.pid, -1) << m.point << ": " << tool.err;
      if (m.written) {
        // The write goes on once let go, and the run may end before the
        // interrupt that waited for it is acted on.
        kill(tool.pid, signal);
        const int status = LetGoAndWait(tool);
        EXPECT_TRUE(status == 0 || status == 128 + signal) << m.point << ": " << status << tool.err;
      } else {
        EXPECT_EQ(InterruptHeld(tool, signal), 128 + signal) << m.point << ": " << tool.err;
      }
      EXPECT_TRUE(SetBytes(dir_.path()) == (m.written ? new_ : old_)) << m.point << ", signal " << signal;
      EXPECT_FALSE(HoldsTemporaries(dir_.path())) << m.point;
      EXPECT_EQ(ManifestSigma(dir_.path()), m.written ? 2.0 : 3.0) << m.point;
      if (m.written) {
        ASSERT_EQ(RunTool({"make-tables", dir_.str(), "--model", "gaussian", "--force"}).status, 0);
      }
    }
  }
}

TEST_F(Overwrite, KeepsOtherFilesOfTheFolderAndCleansAKilledRunsTemporaries) {
  std::ofstream(dir_.path() / "ZEV" / "README.txt") << "other tables live here too\n";
  // What a run killed outright (no chance to clean up) leaves.
  fs::create_directories(dir_.path() / ".ZEV.tqln7316-999999999-new-abcdef");
  const auto run = RunTool(WriteB());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), new_);
  EXPECT_EQ(Slurp(dir_.path() / "ZEV" / "README.txt"), "other tables live here too\n");
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

// The staging folder a writer makes beside ZEV before it builds; empty when
// there is none.
fs::path StagingFolder(const fs::path& root) {
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().rfind(".ZEV.tqln7316-", 0) == 0) return entry.path();
  }
  return {};
}

TEST_F(Overwrite, TwoWritersAtOnceKeepEachOthersStagingFolder) {
  // The first writer is held before it builds, its staging folder beside
  // ZEV: a writer that still runs, only slowly. The second one's clean-up
  // of what killed runs left must keep that folder.
  HeldTool first = StartToolHeldAt(WriteB(), "staged");
  ASSERT_NE(first.pid, -1) << first.err;
  const fs::path staging = StagingFolder(dir_.path());
  ASSERT_FALSE(staging.empty()) << "the first writer made no staging folder";
  const auto second = RunTool({"make-tables", dir_.str(), "--model", "gaussian", "--force"});
  const bool kept = fs::is_directory(staging);
  const int status = LetGoAndWait(first);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(kept) << staging << ", the staging folder of a writer that still runs, was removed";
  // Each writer puts its whole set in place; the first one, let go last, has the last word.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SetBytes(dir_.path()), new_);
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

TEST(MakeTables, WithoutForceKeepsASetWrittenWhileItBuilt) {
  // Two writers without --force where there is no set: the first, held
  // before it builds, finds at its swap the set the second wrote meanwhile,
  // keeps it and fails with one line. The same where ZEV holds only a file
  // of the user's, which both writers may write beside.
  for (const bool userFile : {false, true}) {
    TempDir dir;
    const fs::path notes = dir.path() / "ZEV" / "notes.txt";
    if (userFile) {
      fs::create_directories(notes.parent_path());
      std::ofstream(notes) << "mine";
    }
    HeldTool first = StartToolHeldAt({"make-tables", dir.str(), "--model", "gaussian"}, "staged");
    ASSERT_NE(first.pid, -1) << first.err;
    const auto second = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2"});
    ASSERT_EQ(second.status, 0) << second.err;
    const auto written = SetBytes(dir.path());
    EXPECT_EQ(LetGoAndWait(first), 1) << first.err;
    const std::string said = first.err.substr(first.err.find('\n') + 1);  // after the pause's line
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind((dir.path() / "ZEV").string() + " now holds a table set (", 0), 0u) << said;
    EXPECT_NE(said.find("it is kept. Nothing was changed in "), std::string::npos) << said;
    EXPECT_TRUE(SetBytes(dir.path()) == written) << "the set written meanwhile was replaced";
    EXPECT_EQ(ManifestSigma(dir.path()), 2.0);
    if (userFile) {
      EXPECT_EQ(Slurp(notes), "mine");
    }
    EXPECT_FALSE(HoldsTemporaries(dir.path()));
  }
}

TEST_F(Overwrite, RemovesTheStagingFolderOfAWriterKilledOutrightButNotAnotherMachines) {
  HeldTool first = StartToolHeldAt(WriteB(), "staged");
  ASSERT_NE(first.pid, -1) << first.err;
  const fs::path staging = StagingFolder(dir_.path());
  ASSERT_FALSE(staging.empty()) << "the first writer made no staging folder";
  EXPECT_EQ(InterruptHeld(first, SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(fs::is_directory(staging)) << "a writer killed outright leaves its staging folder";
  // The same process number on another machine that shares the folder: no
  // one here can tell whether that writer still runs, so its folder stays.
  const std::string name = staging.filename().string();
  const std::size_t machine = name.find('@'), end = name.find('-', machine);
  ASSERT_NE(machine, std::string::npos) << name << " names no machine";
  const fs::path elsewhere = dir_.path() / (name.substr(0, machine + 1) + "elsewhere" + name.substr(end));
  fs::create_directories(elsewhere);
  const auto next = RunTool(WriteB());
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(SetBytes(dir_.path()), new_);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::is_directory(elsewhere));
}

TEST_F(Overwrite, KeepsFilesAddedWhileItRunsAndCarriesNoTemporary) {
  const fs::path zev = dir_.path() / "ZEV";
  // In the folder, what a pack killed outright left, and what one still at
  // work has there: neither is the user's, neither goes into the new set.
  std::ofstream(zev / ".TQLN7316305.bin.tqln7316-999999999-part-abcdef") << "partial";
  std::ofstream(zev / (".notes.txt.tqln7316-" + std::to_string(getpid()) + "-part-abcdef")) << "partial";
  // Held before it builds, the user adds a file to the folder.
  HeldTool writer = StartToolHeldAt(WriteB(), "staged");
  ASSERT_NE(writer.pid, -1) << writer.err;
  ASSERT_FALSE(StagingFolder(dir_.path()).empty()) << "the writer made no staging folder";
  std::ofstream(zev / "notes.txt") << "added while it ran\n";
  EXPECT_EQ(LetGoAndWait(writer), 0) << writer.err;
  EXPECT_EQ(SetBytes(dir_.path()), new_);
  EXPECT_EQ(Slurp(zev / "notes.txt"), "added while it ran\n");
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

TEST(MakeTables, RefusesToReplaceAFolderReachedThroughALink) {
  // ZEV links to a folder of the user's: the set is written by replacing the
  // folder whole, and that folder is not the one named.
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere", root = dir.path() / "root";
  fs::create_directories(target);
  fs::create_directories(root);
  std::ofstream(target / "mine.txt") << "mine\n";
  fs::create_directory_symlink(target, root / "ZEV");
  for (const bool force : {false, true}) {
    std::vector<std::string> args{"make-tables", root.string(), "--model", "gaussian"};
    if (force) args.push_back("--force");
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, (root / "ZEV").string() + " is a link to " + target.string() +
                           "; a table set is written by replacing the ZEV folder whole, and a folder reached through a "
                           "link is not replaced. Nothing was written; give a DIR whose ZEV is a folder.\n");
    EXPECT_EQ(fs::read_symlink(root / "ZEV"), target);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"mine.txt"});
    EXPECT_FALSE(HoldsTemporaries(dir.path()));
  }
}

TEST(MakeTables, RewritesAReadOnlyFolderAndKeepsItsMode) {
  // A user whom permissions stop, owning DIR and a ZEV they made read-only.
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  const fs::path zev = dir.path() / "ZEV";
  const std::string user = AsUnprivilegedUser();
  if (!user.empty()) {
    const passwd* account = getpwnam("tqln7316-tests");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown(dir.path().c_str(), account->pw_uid, account->pw_gid), 0);
    ASSERT_EQ(chown(zev.c_str(), account->pw_uid, account->pw_gid), 0);
    for (const auto& entry : fs::directory_iterator(zev)) ASSERT_EQ(chown(entry.path().c_str(), account->pw_uid, account->pw_gid), 0);
  }
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(zev, readOnly);
  const auto run = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2", "--force"}, user);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::status(zev).permissions(), readOnly);
  EXPECT_FALSE(HoldsTemporaries(dir.path()));
  TempDir other;
  ASSERT_EQ(RunTool({"make-tables", other.str(), "--model", "gaussian", "--sigma", "2"}).status, 0);
  EXPECT_EQ(SetBytes(dir.path()), SetBytes(other.path()));
}

TEST(WriterLiveness, ARunningProcessIsSeenWhoseverItIs) {
  using host::system::ProcessRuns;
  EXPECT_TRUE(ProcessRuns(getpid()));
  // A child that has ended and been waited for runs no more.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  EXPECT_FALSE(ProcessRuns(ended));
  // Numbers no process can have, among them one beyond pid_t.
  for (long pid : {0L, -1L, 1L << 40}) EXPECT_FALSE(ProcessRuns(pid)) << pid;
  // Another user's process may not be signalled (EPERM), but it runs. A
  // child that gives up root looks at this process; without root, process 1
  // is the system's, or runs as this user's own.
  if (geteuid() != 0) {
    EXPECT_TRUE(ProcessRuns(1));
    return;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    if (!(kill(parent, 0) == -1 && errno == EPERM)) _exit(3);
    _exit(ProcessRuns(parent) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
}

TEST(MakeTables, BadUsageExitsWithTwo) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* said = "";  // part of the message
  };
  const Case cases[] = {
      {{"make-tables", dir.str()}},
      {{"make-tables", dir.str(), "--model", "phong"}},
      {{"make-tables", dir.str(), "--model", "gaussian", "--max-angle", "181"}},
      {{"make-tables", dir.str(), "--model", "gaussian", "--sigma", "-1"}},
      {{"make-tables", dir.str(), "--model", "elliptical", "--orientation", "nan"}},
      {{"make-tables", dir.str(), "--model", "harvey-shack", "--s", "0.5"}},
      {{"make-tables", dir.str(), "--model", "lambertian", "--rho", "1.5"}},
      {{"make-tables", dir.str(), "--model", "abg", "--floor", "inf"}},
      {{"make-tables", dir.str(), "--model", "k-correlation", "--wavelength", "0"}},
      {{"make-tables", dir.str(), "--model", "elliptical", "--orientation", "30"}, "add --symmetrise"},
      {{"make-tables", dir.str(), "--model", "k-correlation", "--side", "transmit"}, "reflection only"},
      {{"make-tables", "", "--model", "gaussian"}},
  };
  for (const Case& c : cases) {
    const auto run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ZEV"));
  const auto help = RunTool({"make-tables", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"total integrated scatter", "Wasserstein", "99.9 %", "--side", "normal"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST(MakeTables, WarnsBeyondTheSmoothSurfaceLimitAndNotesTheSymmetrisation) {
  TempDir dir;
  // sigma = sqrt(2 pi A / (B^2 (C - 2))) = 0.02 um at lambda 0.6328 um:
  // (4 pi sigma / lambda)^2 = 0.158.
  const double a = 0.02 * 0.02 * 100 / (2 * kPi);
  const auto rough = RunTool({"make-tables", dir.str(), "--model", "k-correlation", "--psd-A", std::to_string(a),
                              "--psd-B", "10", "--psd-C", "3", "--max-angle", "5"});
  EXPECT_EQ(rough.status, 0) << rough.err;
  EXPECT_NE(rough.out.find("Warning: the surface is rough for Rayleigh-Rice"), std::string::npos) << rough.out;
  const auto smooth = RunTool({"make-tables", dir.str(), "--model", "k-correlation", "--max-angle", "5", "--force"});
  EXPECT_EQ(smooth.out.find("rough for Rayleigh-Rice"), std::string::npos) << smooth.out;
  // Its roughness all the same, sqrt(2 pi 1.6e-5 / 100) um, and which Q.
  EXPECT_NE(smooth.out.find("rms roughness: sigma = 1.003 nm over all spatial frequencies; (4 pi sigma cos(theta_i) / "
                            "lambda)^2 = 0.000396"),
            std::string::npos)
      << smooth.out;
  EXPECT_NE(smooth.out.find("Q: the constant 1 (--reflectance)"), std::string::npos) << smooth.out;
  // A cut at 5 degrees is said, with the share cut at every node: a row per
  // polar node, the share at normal incidence first.
  EXPECT_NE(smooth.out.find("Warning: --max-angle 5 cuts off up to"), std::string::npos) << smooth.out;
  const auto cuts = smooth.out.find("  polar \\ azimuth       0      15      30      45      60      75      90\n"
                                    "               0  ");
  EXPECT_NE(cuts, std::string::npos) << smooth.out;
  const auto symmetrised = RunTool({"make-tables", dir.str(), "--model", "elliptical", "--orientation", "30",
                                    "--symmetrise", "--max-angle", "5", "--force"});
  EXPECT_EQ(symmetrised.status, 0) << symmetrised.err;
  EXPECT_NE(symmetrised.out.find("its mirror image at -30 degrees"), std::string::npos) << symmetrised.out;
}

}  // namespace
}  // namespace tqln::tool::test
