// The source's side of the BSDF error by region, against a Lambertian's
// closed forms: its light per solid angle is rho / pi times the cosine to the
// normal, so a region's share of it is the area its directions cover on the
// unit disc of beta, over pi. Within the half-space, a cone of half-angle
// theta about the passed ray holds cos(P) sin^2(theta) of it, which gives
// the rings' edges, and a sector of a ring its share in closed form; where
// rings dip below the surface, the disc's area is summed on a fine grid
// here instead. And the comparison of the two sides, region by region.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tools/tqln7316/synthesis/BsdfError.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {
namespace {

const double kPi = std::acos(-1.0);
const double kRad = kPi / 180;

ModelParameters Lambertian() {
  ModelParameters p;
  p.kind = ModelKind::kLambertian;
  p.rho = 0.85;
  return p;
}

Incidence FirstQuadrant() {
  Incidence incidence{};
  incidence.sl = 1;
  incidence.sm = 1;
  return incidence;
}

// The frame's axes about k = (sin P cos A, sin P sin A, cos P), written out.
struct Axes {
  std::array<double, 3> k, u1, u2;
};
Axes AxesAt(double polarDeg, double azimuthDeg) {
  const double t = polarDeg * kRad, a = azimuthDeg * kRad;
  Axes x;
  x.k = {std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)};
  const double g = std::sqrt(x.k[2] * x.k[2] + x.k[0] * x.k[0]);
  x.u1 = {x.k[2] / g, 0, -x.k[0] / g};
  x.u2 = {-x.k[0] * x.k[1] / g, g, -x.k[1] * x.k[2] / g};
  return x;
}

// Every region's share of a Lambertian's light: the area of the unit disc
// whose directions fall in it, over pi, by the midpoint rule on a grid of
// `cells` cells across the disc.
std::vector<double> DiscShares(const Axes& x, const std::vector<double>& edges, int cells) {
  std::vector<double> share((edges.size() - 1) * kRegionSectors, 0.0);
  const double h = 2.0 / cells, cellShare = h * h / kPi;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const double bx = -1 + (i + 0.5) * h, by = -1 + (j + 0.5) * h;
      const double r2 = bx * bx + by * by;
      if (r2 >= 1) continue;
      const double d[3] = {bx, by, std::sqrt(1 - r2)};
      const double along = d[0] * x.k[0] + d[1] * x.k[1] + d[2] * x.k[2];
      const double a = d[0] * x.u1[0] + d[1] * x.u1[1] + d[2] * x.u1[2];
      const double b = d[0] * x.u2[0] + d[1] * x.u2[1] + d[2] * x.u2[2];
      const double angle = std::atan2(std::hypot(a, b), along) / kRad;
      double azimuth = std::atan2(b, a) / kRad;
      if (azimuth < 0) azimuth += 360;
      std::size_t ring = 0;
      while (ring + 2 < edges.size() && angle >= edges[ring + 1]) ++ring;
      const auto sector = std::min<std::size_t>(kRegionSectors - 1, static_cast<std::size_t>(azimuth / kRegionSectorDeg));
      share[ring * kRegionSectors + sector] += cellShare;
    }
  }
  return share;
}

SourceRegions LambertianRegions(double polarDeg, double azimuthDeg, const Incidence& incidence) {
  const NodeModel model = FoldedModelAt(Lambertian(), polarDeg, azimuthDeg);
  return SourceRegionLight(model, HemisphereScatterAngles(model), incidence);
}

TEST(SourceRegions, ALambertianAtNormalIncidenceHasRingsAtItsClosedFormAnglesSplitEvenly) {
  const SourceRegions source = LambertianRegions(0, 0, FirstQuadrant());
  ASSERT_EQ(source.rings.Count(), kBsdfRings);
  // The share within theta is sin^2(theta).
  EXPECT_EQ(source.rings.edges.front(), 0);
  for (std::size_t i = 0; i < kRingQuantiles.size(); ++i) {
    EXPECT_NEAR(source.rings.edges[i + 1], std::asin(std::sqrt(kRingQuantiles[i])) / kRad, 1e-8);
  }
  EXPECT_DOUBLE_EQ(source.rings.edges.back(), 90);
  double previous = 0;
  for (int r = 0; r < kBsdfRings; ++r) {
    const double ring = r + 1 < kBsdfRings ? kRingQuantiles[static_cast<std::size_t>(r)] : 1.0;
    for (int s = 0; s < kRegionSectors; ++s) {
      EXPECT_NEAR(source.share[static_cast<std::size_t>(r * kRegionSectors + s)], (ring - previous) / kRegionSectors, 1e-12);
    }
    previous = ring;
  }
  // sin^2(50 degrees) of the light lies below 50 degrees.
  const double below50 = std::pow(std::sin(50 * kRad), 2);
  EXPECT_NEAR(source.beyond50[3], (0.75 - below50) / 0.25, 1e-9);
  EXPECT_EQ(source.beyond50[2], 0);
  EXPECT_EQ(source.beyond50[4], 1);
}

TEST(SourceRegions, ALambertianAtObliqueIncidenceHoldsTheDiscsAreaInEveryRegion) {
  // The cone of half-angle theta holds cos(P) sin^2(theta) while it lies
  // above the surface, up to 90 - P: the rings out to the 75 % angle at 20
  // degrees. A sector from psi_a to psi_b of such a ring holds
  // [cos P (sin^2 b - sin^2 a) / 2 (psi_b - psi_a)
  //  + (I(b) - I(a)) (u1z (sin psi_b - sin psi_a) - u2z (cos psi_b - cos psi_a))] / pi,
  // I(t) = t / 2 - sin(2 t) / 4, from the height of the direction
  // cos(theta) cos(P) + sin(theta) (cos psi u1z + sin psi u2z).
  struct Case {
    double polar, azimuth;
    Incidence incidence;
  };
  Incidence mirrored{};
  mirrored.sl = -1;
  mirrored.sm = -1;
  for (const Case c : {Case{20, 0, FirstQuadrant()}, Case{15, 45, FirstQuadrant()}, Case{12, 230, mirrored}}) {
    SCOPED_TRACE(testing::Message() << "incidence " << c.polar << ", " << c.azimuth);
    const SourceRegions source = LambertianRegions(c.polar, c.azimuth, c.incidence);
    const Axes x = AxesAt(c.polar, c.azimuth);
    const double n = std::cos(c.polar * kRad);
    const auto integral = [](double t) { return t / 2 - std::sin(2 * t) / 4; };
    for (std::size_t i = 0; i < kRingQuantiles.size(); ++i) {
      const double p = kRingQuantiles[i];
      // Within the cones that lie whole above the surface.
      if (p > n * n * n) continue;
      EXPECT_NEAR(source.rings.edges[i + 1], std::asin(std::sqrt(p / n)) / kRad, 1e-8);
    }
    for (int r = 0; r < kBsdfRings; ++r) {
      const double a = source.rings.edges[static_cast<std::size_t>(r)] * kRad;
      const double b = source.rings.edges[static_cast<std::size_t>(r) + 1] * kRad;
      if (b > (90 - c.polar) * kRad) continue;
      for (int s = 0; s < kRegionSectors; ++s) {
        const double pa = s * kRegionSectorDeg * kRad, pb = (s + 1) * kRegionSectorDeg * kRad;
        const double expected = (n * (std::pow(std::sin(b), 2) - std::pow(std::sin(a), 2)) / 2 * (pb - pa) +
                                 (integral(b) - integral(a)) *
                                     (x.u1[2] * (std::sin(pb) - std::sin(pa)) - x.u2[2] * (std::cos(pb) - std::cos(pa)))) /
                                kPi;
        EXPECT_NEAR(source.share[static_cast<std::size_t>(r * kRegionSectors + s)], expected, 1e-9)
            << "ring " << r << ", sector " << s;
      }
    }
    // Every region, the rings cut by the surface too, against the disc's area.
    const std::vector<double> disc = DiscShares(x, source.rings.edges, 4000);
    double total = 0;
    for (std::size_t i = 0; i < disc.size(); ++i) {
      EXPECT_NEAR(source.share[i], disc[i], 2e-4) << "region " << i;
      total += source.share[i];
    }
    EXPECT_NEAR(total, 1, 1e-9);
  }
}

TEST(BsdfError, ComparesTheSidesRegionByRegionAndJudgesTheRegionsThatHoldLight) {
  // Two rings of four regions' worth each; the second ring the last.
  SourceRegions source;
  source.rings.edges = {0, 10, 30};
  source.share.assign(2 * kRegionSectors, 0.0);
  std::vector<double> tables(source.share.size(), 0.0);
  struct Region {
    int index;
    double source, tables, ratio;
    bool judged;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Region regions[] = {
      {0, 0.20, 0.22, 1.10, true},   // 10 % high
      {1, 0.20, 0.14, 0.70, true},   // 30 % low: the worst judged
      {2, 0.005, 0.001, 0.2, false},  // 80 % low, but too little light to judge
      {3, 0.0, 0.0, 1.0, false},     // nothing on either side
      {4, 0.0, 0.015, inf, true},    // light where the source has none
      {8, 0.595, 0.624, 0.624 / 0.595, true},
  };
  for (const Region& r : regions) {
    source.share[static_cast<std::size_t>(r.index)] = r.source;
    tables[static_cast<std::size_t>(r.index)] = r.tables;
  }
  source.beyond50 = {0.0, 0.0};
  BsdfError error = CompareRegions(source, tables);
  ASSERT_EQ(error.regions.size(), source.share.size());
  double mean = 0;
  for (const Region& r : regions) {
    const BsdfRegion& got = error.regions[static_cast<std::size_t>(r.index)];
    if (std::isinf(r.ratio)) EXPECT_EQ(got.ratio, r.ratio) << "region " << r.index;
    else EXPECT_NEAR(got.ratio, r.ratio, 1e-12) << "region " << r.index;
    EXPECT_EQ(got.Judged(), r.judged) << "region " << r.index;
    mean += std::fabs(r.tables - r.source);
  }
  EXPECT_NEAR(error.meanError, mean, 1e-15);
  // Light where the source has none is the farthest off.
  EXPECT_EQ(error.worst, 4);
  EXPECT_TRUE(error.Beyond(1e6));
  tables[4] = 0.009;
  error = CompareRegions(source, tables);
  EXPECT_EQ(error.worst, 1);
  EXPECT_NEAR(error.WorstError(), 0.30, 1e-12);
  EXPECT_TRUE(error.Beyond(0.29));
  EXPECT_FALSE(error.Beyond(0.31));
  EXPECT_EQ(error.regions[0].innerDeg, 0);
  EXPECT_EQ(error.regions[9].outerDeg, 30);
  EXPECT_EQ(error.regions[1].limit, FormatLimit::kNone);
  EXPECT_EQ(error.regions[9].limit, FormatLimit::kLastPercent);
  // A ring whose light lies mostly at 50 degrees or more takes row 50's azimuths.
  source.beyond50 = {0.5, 1.0};
  source.rings.edges = {0, 55, 70};
  EXPECT_EQ(CompareRegions(source, tables).regions[0].limit, FormatLimit::kOneAzimuthRow);
  // With nothing judged, nothing is off.
  source.share.assign(source.share.size(), 0.0);
  const BsdfError empty = CompareRegions(source, std::vector<double>(source.share.size(), 0.0));
  EXPECT_EQ(empty.worst, -1);
  EXPECT_EQ(empty.WorstError(), 0);
  EXPECT_FALSE(empty.Beyond(0));
}

}  // namespace
}  // namespace tqln::tool
