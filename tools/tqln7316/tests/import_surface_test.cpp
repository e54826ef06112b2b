// Measured incidences in the host's frame and the nodes built from them:
// the fit and the interpolated data against the surface they were made
// from, the specular direction on the right side of the normal (a
// 180-degree error in the incidence convention moves it), transmission,
// in-plane data, an anisotropic surface and a broken mirror symmetry.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool::test {
namespace {

const double kPi = std::acos(-1.0);
const double kRad = kPi / 180;

SyntheticSurface HarveyShack(double b0 = 5, double l = 0.03, double s = -2) {
  SyntheticSurface surface;
  surface.model.kind = ModelKind::kHarveyShack;
  surface.model.b0 = b0;
  surface.model.l = l;
  surface.model.s = s;
  return surface;
}

std::vector<MeasuredIncidence> Measure(const SyntheticSurface& surface, std::vector<std::pair<double, double>> incidences,
                                       double noise = 0, bool transmit = false, bool inPlane = false) {
  SyntheticSettings s;
  s.surface = surface;
  s.incidences = std::move(incidences);
  s.grid.thetaStep = 0.5;
  s.grid.phiStep = 2.5;
  s.grid.thetaMax = 85;
  s.grid.hole = 0.5;
  s.grid.transmit = transmit;
  s.grid.inPlane = inPlane;
  s.noise = noise;
  return MakeSyntheticMeasurement(s);
}

// The model's BSDF at a node for the scattered direction projecting to (bx, by).
double ModelAtNode(const SyntheticSurface& surface, double polarDeg, double azimuthDeg, double bx, double by) {
  // The node's passed ray at azimuth A is the specular reflection of a
  // source at azimuth A + 180.
  const double thetaS = std::asin(std::hypot(bx, by)) / kRad, phiS = std::atan2(by, bx) / kRad;
  return SyntheticBsdf(surface, polarDeg, azimuthDeg + 180, thetaS, phiS);
}

TEST(MeasuredIncidence, FitAndDataRecoverAHarveyShackSurfaceAtNormalIncidence) {
  const SyntheticSurface hs = HarveyShack();
  const auto measured = Measure(hs, {{0, 0}});
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  EXPECT_NEAR(f.fit.model.b0, 5, 1e-4);
  EXPECT_NEAR(f.fit.model.l, 0.03, 1e-6);
  EXPECT_NEAR(f.fit.model.s, -2, 1e-6);
  EXPECT_NEAR(f.coreDeg, 0.5, 1e-9) << "the hole, out to the nearest sample";
  EXPECT_FALSE(f.inPlane);
  // TIS at normal incidence: 2 pi b0 l^2 [(1 + 1/l^2)^((s+2)/2) - 1] / (s + 2),
  // at s = -2 its limit pi b0 l^2 ln(1 + 1/l^2).
  const double tis = kPi * 5 * 0.03 * 0.03 * std::log(1 + 1 / (0.03 * 0.03));
  EXPECT_NEAR(f.tis, tis, 2e-3 * tis);
  EXPECT_NEAR(f.fitTis, tis, 2e-3 * tis);
  // The fit fills the hole of 0.5 degrees and the rim beyond 85 degrees.
  EXPECT_GT(f.fitShare, 0.001);
  EXPECT_LT(f.fitShare, 0.1);
  EXPECT_GT(f.dataCoverage, 0.99);
  for (double t : {0.0, 0.3, 0.7, 2.0, 10.0, 45.0, 80.0}) {
    for (double p : {0.0, 31.0, 200.0}) {
      const double rho = std::sin(t * kRad);
      const double expected = FitBsdf(hs.model, rho);
      EXPECT_NEAR(f.Bsdf(rho * std::cos(p * kRad), rho * std::sin(p * kRad)), expected, 0.02 * expected)
          << "theta_s " << t << " phi_s " << p;
    }
  }
  EXPECT_LT(f.mirrorAsymmetry, 0.01);
}

TEST(MeasuredIncidence, ObliqueIncidenceServesItsNodeOnTheSpecularSide) {
  // The source at (20, 0): the specular reflection leaves at azimuth 180,
  // beta0 = (-sin 20, 0); a retro-reflection peak lies at the source's own
  // direction, beta = (+sin 20, 0). Taken the wrong way round, the peak and
  // the specular lobe would trade places.
  SyntheticSurface surface = HarveyShack(20, 0.02, -2.5);
  surface.model.floor = 0.005 * kPi;  // a BSDF floor of 0.005 / sr
  surface.retroPeak = 0.05;
  surface.retroWidth = 0.03;
  const auto measured = Measure(surface, {{20, 0}}, 0.03);
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  EXPECT_NEAR(f.k[0], -std::sin(20 * kRad), 1e-12);
  EXPECT_NEAR(f.k[1], 0, 1e-12);
  EXPECT_NEAR(std::remainder(f.alphaDeg - 180, 360.0), 0, 1e-9);
  const MeasuredSurface s({f});
  EXPECT_TRUE(s.Isotropic());
  // The node (20, 0) passes the ray at azimuth 0: the measurement is turned
  // into its plane, so the specular point is (sin 20, 0) and the retro peak
  // (-sin 20, 0).
  const double b0 = std::sin(20 * kRad);
  struct Point {
    double bx, by;
    double tolerance;
  };
  const Point points[] = {{b0 + 0.02, 0, 0.06},  {b0, 0.05, 0.06},      {b0 - 0.2, 0.1, 0.06},
                          {-b0, 0, 0.06},        {-b0 + 0.02, 0.01, 0.06}, {0.1, -0.6, 0.06},
                          {b0 + 0.001, 0, 0.1}};
  for (const Point& p : points) {
    const double expected = ModelAtNode(surface, 20, 0, p.bx, p.by);
    EXPECT_NEAR(s.NodeBsdf(20, 0, p.bx, p.by), expected, p.tolerance * expected) << p.bx << "," << p.by;
  }
  // Nothing below the surface.
  EXPECT_EQ(s.NodeBsdf(20, 0, 0.9, 0.5), 0);
}

TEST(MeasuredIncidence, AzimuthJustBelowZeroIsTheTurnsStart) {
  // A psi of -1e-17 wraps to the end of the turn, which is its start: the
  // value there, not one extrapolated a whole turn away.
  const auto measured = Measure(HarveyShack(), {{10, 0}}, 0.03);
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  for (double rho : {0.05, 0.3, 0.58}) {
    EXPECT_NEAR(f.Bsdf(rho, -1e-17), f.Bsdf(rho, 0), 1e-9 * f.Bsdf(rho, 0)) << rho;
  }
}

TEST(MeasuredIncidence, TransmissionIsTakenAboutTheStraightThroughRay) {
  const SyntheticSurface hs = HarveyShack(8, 0.03, -2);
  const auto measured = Measure(hs, {{10, 0}}, 0, true);
  SurfaceSettings settings;
  settings.side = MeasuredSide::kTransmit;
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], settings);
  // The straight-through ray, seen from the back: (-sin 10, 0, cos 10).
  EXPECT_NEAR(f.k[0], -std::sin(10 * kRad), 1e-12);
  EXPECT_NEAR(f.k[2], std::cos(10 * kRad), 1e-12);
  EXPECT_NEAR(f.fit.model.l, 0.03, 1e-5);
  const double rho = 0.1;
  EXPECT_NEAR(f.Bsdf(rho, 0), FitBsdf(hs.model, rho), 0.02 * FitBsdf(hs.model, rho));
  EXPECT_NEAR(f.Bsdf(0, -rho), FitBsdf(hs.model, rho), 0.02 * FitBsdf(hs.model, rho));
  // The reflected side has no samples.
  EXPECT_THROW(MakeIncidenceFunction(measured[0], SurfaceSettings{}), InputError);
}

TEST(MeasuredIncidence, InPlaneDataAreAFunctionOfTheDistanceFromSpecular) {
  const SyntheticSurface hs = HarveyShack(5, 0.03, -2.5);
  const auto measured = Measure(hs, {{10, 30}}, 0, false, true);
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  EXPECT_TRUE(f.inPlane);
  EXPECT_NEAR(f.fit.model.s, -2.5, 1e-5);
  for (double rho : {0.01, 0.1, 0.5}) {
    for (double psi : {0.0, 90.0, 225.0}) {
      EXPECT_NEAR(f.Bsdf(rho * std::cos(psi * kRad), rho * std::sin(psi * kRad)), FitBsdf(hs.model, rho),
                  0.02 * FitBsdf(hs.model, rho));
    }
  }
}

TEST(MeasuredIncidence, CoreAndFitOnlyLeaveTheFitInPlaceAndTheCoreGivesTheSpecularPeak) {
  const SyntheticSurface hs = HarveyShack();
  auto measured = Measure(hs, {{0, 0}});
  // A spike in the core, as an instrument's own scatter would leave it.
  for (ScatterSample& s : measured[0].samples) {
    if (s.thetaS <= 1.0) s.bsdf *= 50;
  }
  SurfaceSettings core;
  core.coreDeg = 1.2;
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], core);
  EXPECT_EQ(f.inCore, 144 * 2);
  EXPECT_NEAR(f.coreDeg, 1.5, 1e-9);
  EXPECT_NEAR(f.fit.model.b0, 5, 1e-3);
  EXPECT_NEAR(f.Bsdf(0.01, 0), FitBsdf(hs.model, 0.01), 1e-3 * FitBsdf(hs.model, 0.01));
  // The spike is the specular peak: 49 times the lobe between the rings at
  // 0.5 and 1 degree, 49 b0 pi l^2 ln((1 + r2^2/l^2) / (1 + r1^2/l^2)), and
  // within the inner ring (the hole) the ring's value over its disc.
  const double r1 = std::sin(0.5 * kRad), r2 = std::sin(1.0 * kRad), l2 = 0.03 * 0.03;
  const double peak = 49 * 5 * kPi * l2 * std::log((1 + r2 * r2 / l2) / (1 + r1 * r1 / l2)) +
                      49 * 5 / (1 + r1 * r1 / l2) * kPi * r1 * r1;
  EXPECT_NEAR(f.specularReflectance, peak, 0.03 * peak);
  EXPECT_EQ(MakeIncidenceFunction(measured[0], SurfaceSettings{}).specularReflectance, -1) << "no core, no peak";
  SurfaceSettings fitOnly;
  fitOnly.fitOnly = true;
  fitOnly.coreDeg = 1.2;
  const IncidenceFunction g = MakeIncidenceFunction(measured[0], fitOnly);
  EXPECT_EQ(g.fitShare, 1);
  EXPECT_EQ(g.dataCoverage, 0);
}

TEST(MeasuredIncidence, SignatureSetsTheCore) {
  const SyntheticSurface hs = HarveyShack(5, 0.03, -2);
  auto measured = Measure(hs, {{0, 0}});
  // The instrument's own scatter: steep, a tenth of the sample's value at
  // about 2 degrees from the specular direction.
  SyntheticSurface instrument = HarveyShack(5000, 0.001, -4);
  const auto signatureData = Measure(instrument, {{0, 0}});
  const InstrumentSignature signature = MakeSignature(signatureData, MeasuredSide::kReflect);
  SurfaceSettings settings;
  settings.signature = &signature;
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], settings);
  // Where 10 x the signature reaches the sample: hand-solve
  // 10 * 5000 (1 + (r/0.001)^2)^-2 = 5 (1 + (r/0.03)^2)^-1.
  double lo = 1e-4, hi = 0.5;
  for (int i = 0; i < 100; ++i) {
    const double r = 0.5 * (lo + hi);
    (10 * FitBsdf(instrument.model, r) > FitBsdf(hs.model, r) ? lo : hi) = r;
  }
  const double crossing = std::asin(lo) / kRad;
  EXPECT_GT(f.signatureCoreDeg, crossing - 0.5);
  EXPECT_LE(f.signatureCoreDeg, crossing + 0.01);
  EXPECT_GT(f.coreDeg, f.signatureCoreDeg);
}

TEST(MeasuredSurface, NodesBetweenIncidencesInterpolateTheirBsdf) {
  const SyntheticSurface hs = HarveyShack(10, 0.02, -2);
  const auto measured = Measure(hs, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  std::vector<IncidenceFunction> functions;
  for (const auto& m : measured) functions.push_back(MakeIncidenceFunction(m, SurfaceSettings{}));
  const MeasuredSurface s(std::move(functions));
  // Harvey-Shack in beta is the same at every incidence, so a node between
  // two measured incidences gets the model itself, shifted.
  for (double polar : {0.0, 5.0, 15.0, 20.0}) {
    for (double azimuth : {0.0, 45.0, 90.0}) {
      const double b0x = std::sin(polar * kRad) * std::cos(azimuth * kRad), b0y = std::sin(polar * kRad) * std::sin(azimuth * kRad);
      for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.05, 0.0}, {-0.3, 0.2}, {0.01, -0.5}}) {
        const double rho = std::hypot(dx, dy);
        EXPECT_NEAR(s.NodeBsdf(polar, azimuth, b0x + dx, b0y + dy), FitBsdf(hs.model, rho), 0.03 * FitBsdf(hs.model, rho))
            << polar << "," << azimuth << " offset " << dx << "," << dy;
      }
    }
  }
  const auto w = s.NodeWeights(15, 0);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].first, 1);
  EXPECT_NEAR(w[0].second, 0.5, 1e-12);
  EXPECT_FALSE(s.Notes().empty());
}

TEST(MeasuredSurface, AnisotropicSurfaceInterpolatesBetweenMeasuredAzimuths) {
  // An elliptical lobe three times wider along y than along x: symmetric
  // about both axes, as the format holds it, but not about every plane of
  // incidence.
  SyntheticSurface wide;
  wide.model.kind = ModelKind::kElliptical;
  wide.model.peak = 10;
  wide.model.sigmaMajor = 6;
  wide.model.sigmaMinor = 2;
  wide.model.orientation = 90;
  wide.model.floor = 0.01 * kPi;
  const auto measured = Measure(wide, {{0, 0}, {10, 0}, {10, 90}, {20, 0}, {20, 90}});
  std::vector<IncidenceFunction> functions;
  for (const auto& m : measured) functions.push_back(MakeIncidenceFunction(m, SurfaceSettings{}));
  const MeasuredSurface s(std::move(functions));
  EXPECT_FALSE(s.Isotropic());
  // Node (10, 0) is measured at phi_i = 180 (specular at 0), node (10, 90) at
  // phi_i = 270: each must show the lobe wide along y.
  for (double azimuth : {0.0, 90.0}) {
    const double b0x = std::sin(10 * kRad) * std::cos(azimuth * kRad), b0y = std::sin(10 * kRad) * std::sin(azimuth * kRad);
    for (const auto& [dx, dy] : {std::pair{0.04, 0.0}, {0.0, 0.04}, {-0.05, 0.05}}) {
      const double expected = ModelAtNode(wide, 10, azimuth, b0x + dx, b0y + dy);
      EXPECT_NEAR(s.NodeBsdf(10, azimuth, b0x + dx, b0y + dy), expected, 0.04 * expected)
          << azimuth << " offset " << dx << "," << dy;
    }
  }
  // Between the measured azimuths too, along y the lobe is wider than along x.
  const double b0 = std::sin(15 * kRad) / std::sqrt(2.0);
  EXPECT_GT(s.NodeBsdf(15, 45, b0, b0 + 0.06), 2 * s.NodeBsdf(15, 45, b0 + 0.06, b0));
  const double expected = ModelAtNode(wide, 15, 45, b0 + 0.03, b0 - 0.02);
  EXPECT_NEAR(s.NodeBsdf(15, 45, b0 + 0.03, b0 - 0.02), expected, 0.05 * expected);
}

TEST(MeasuredIncidence, BrokenMirrorSymmetryIsMeasured) {
  const SyntheticSurface hs = HarveyShack();
  auto measured = Measure(hs, {{10, 0}}, 0.03);
  const IncidenceFunction clean = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  // Twice the scatter on one side of the plane of incidence (y > 0).
  for (ScatterSample& s : measured[0].samples) {
    if (s.phiS > 0 && s.phiS < 180) s.bsdf *= 2;
  }
  const IncidenceFunction skewed = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  EXPECT_LT(clean.mirrorAsymmetry, 0.06);
  EXPECT_GT(skewed.mirrorAsymmetry, 0.5);
}

}  // namespace
}  // namespace tqln::tool::test
