// A local stand-in for the make-tables builder, until it takes any
// intensity: exact quantiles of the polar distribution over the hemisphere
// and of each azimuth row.
#include "tools/tqln7316/import/ImportTableBuild.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/Inversion.h"

namespace tqln::tool {
namespace {

constexpr int kTurnPoints = 256;
constexpr double kFullTurn = 360.0;
constexpr double kPolarSegment = 0.05;

}  // namespace

double ImportedIntensity(const MeasuredSurface& surface, int number, double thetaDeg, double phiDeg) {
  const double p = NodePolarAngle(number) * kRadiansPerDegree, a = NodeAzimuthAngle(number) * kRadiansPerDegree;
  const RayFrame ray = MakeRayFrame(std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p), 0, 0, 1);
  const double t = thetaDeg * kRadiansPerDegree, f = phiDeg * kRadiansPerDegree;
  const Direction d = TiltDirection(ray, -(std::cos(f) * std::sin(t)), std::sin(f) * std::sin(t), std::cos(t));
  if (d.z < 0) return 0;
  return surface.NodeBsdf(NodePolarAngle(number), NodeAzimuthAngle(number), d.x, d.y) * d.z;
}

ImportedNode BuildImportedNode(const MeasuredSurface& surface, int number) {
  ImportedNode node;
  const double top = 90 + NodePolarAngle(number);
  auto polarDensity = [&](double theta) {
    double sum = 0;
    for (int i = 0; i < kTurnPoints; ++i) sum += ImportedIntensity(surface, number, theta, kFullTurn * i / kTurnPoints);
    return std::sin(theta * kRadiansPerDegree) * sum * (kFullTurn / kTurnPoints);
  };
  const CumulativeDistribution cdf(polarDensity, RefinedNearZero(top, kPolarSegment));
  node.tis = cdf.Total() * kRadiansPerDegree * kRadiansPerDegree;
  node.table.scalar = node.tis;
  for (int k = 1; k < kPolarQuantileCount; ++k) node.table.polar[static_cast<std::size_t>(k)] = cdf.Quantile(k / 100.0);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const double lo = r, hi = r == kLastAzimuthRow ? top : std::min<double>(r + 1, top);
    for (int c = 0; c < kAzimuthColumnCount; ++c) node.table.At(r, c) = static_cast<float>(c);
    if (hi <= lo) continue;
    const std::vector<double> band = r == 0 ? RefinedNearZero(hi, hi) : RefinedNearZero(hi - lo, 0.25);
    auto bandDensity = [&](double phi) {
      double sum = 0;
      for (std::size_t i = 0; i + 1 < band.size(); ++i) {
        const double a = (r == 0 ? 0 : lo) + band[i], b = (r == 0 ? 0 : lo) + band[i + 1];
        sum += GaussLegendre8(
            [&](double t) { return ImportedIntensity(surface, number, t, phi) * std::sin(t * kRadiansPerDegree); }, a, b);
      }
      return sum;
    };
    const CumulativeDistribution az(bandDensity, 0, kFullTurn, 360);
    if (!(az.Total() > 0)) continue;
    for (int c = 1; c < kAzimuthColumnCount - 1; ++c) node.table.At(r, c) = static_cast<float>(az.Quantile(c / kFullTurn));
  }
  return node;
}

}  // namespace tqln::tool
