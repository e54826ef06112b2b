/*
 * Presents a measured surface to the table builder as a tabulated model and works on the nodes
 * built from it. MeasuredModel wraps the surface in a source, which makes one intensity grid per
 * node asked for; its values come from the free NodeIntensity, which tilts the node's ray and
 * reads the surface's BSDF there. RefuseNodesWithoutScatter and TablesTis then read the scatter
 * fractions of the built nodes.
 */
#include "tools/tqln7316/import/ImportTableBuild.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/import/PreparedIncidences.h"

namespace tqln::tool {
namespace {

class MeasuredSource : public TabulatedSource {
 public:
  explicit MeasuredSource(const MeasuredSurface& surface) : surface_(surface) {}
  std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double azimuthDeg) const override {
    const MeasuredSurface& surface = surface_;
    // From a ray tilted by polarDeg the far horizon lies 90 + polarDeg away, 110 degrees for a
    // 20-degree node. The tool:: is needed because this member hides the free function.
    return std::make_shared<TabulatedIntensity>(
        [&](double theta, double phi) { return tool::NodeIntensity(surface, polarDeg, azimuthDeg, theta, phi); },
        90 + polarDeg);
  }

 private:
  const MeasuredSurface& surface_;
};

// The node scalars blended as the table choice blends the tables at this
// incidence (bilinear in polar angle and folded azimuth): the scatter
// fraction that rays traced there stand for.
double BlendedTis(const std::vector<NodeTable>& nodes, double polarDeg, double foldedAzimuthDeg) {
  const double fp = std::min(polarDeg, kLastNodeAngle) / kPolarNodeStep, fa = foldedAzimuthDeg / kAzimuthNodeStep;
  const int i = std::min(static_cast<int>(fp), kPolarNodeCount - 1), j = std::min(static_cast<int>(fa), kAzimuthNodeCount - 1);
  const double tp = fp - i, ta = fa - j;
  // At the grid's last node i + 1 or j + 1 would run past the end; clamped, both neighbours are
  // one node and the weights between them no longer matter.
  auto at = [&](int a, int b) {
    a = std::min(a, kPolarNodeCount - 1);
    b = std::min(b, kAzimuthNodeCount - 1);
    return nodes[static_cast<std::size_t>(a * kAzimuthNodeCount + b)].figures.tis;
  };
  return (1 - tp) * ((1 - ta) * at(i, j) + ta * at(i, j + 1)) + tp * ((1 - ta) * at(i + 1, j) + ta * at(i + 1, j + 1));
}

}  // namespace

double TablesTis(const IncidenceFunction& f, const std::vector<NodeTable>& nodes) {
  const double a = f.alphaDeg * kRadiansPerDegree;
  // Folds the azimuth into the first quadrant: 160, 200 and 340 degrees all become 20.
  const double folded = std::atan2(std::fabs(std::sin(a)), std::fabs(std::cos(a))) * kDegreesPerRadian;
  return f.thetaI <= kLastNodeAngle ? BlendedTis(nodes, f.thetaI, folded) : NAN;
}

double NodeIntensity(const MeasuredSurface& surface, double polarDeg, double azimuthDeg, double thetaDeg, double phiDeg) {
  const double p = polarDeg * kRadiansPerDegree, a = azimuthDeg * kRadiansPerDegree;
  // The node's ray and the plug-in's own tilt of it (first quadrant: sl = sm = 1).
  const RayFrame ray = MakeRayFrame(std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p), 0, 0, 1);
  const double t = thetaDeg * kRadiansPerDegree, f = phiDeg * kRadiansPerDegree;
  const Direction d = TiltDirection(ray, -(std::cos(f) * std::sin(t)), std::sin(f) * std::sin(t), std::cos(t));
  // NodeBsdf gets only x and y and can't tell a direction below the surface from its mirror image
  // above, so this must come first.
  if (d.z < 0) return 0;
  return surface.NodeBsdf(polarDeg, azimuthDeg, d.x, d.y) * d.z;
}

void RefuseNodesWithoutScatter(const std::vector<NodeTable>& nodes) {
  for (const NodeTable& n : nodes) {
    // The negated comparison also refuses NaN, which is not greater than 0; isfinite adds
    // infinity.
    if (!(n.figures.tis > 0) || !std::isfinite(n.figures.tis)) {
      throw std::runtime_error("a node of the set received no scatter; no table set was written.");
    }
  }
}

ModelParameters MeasuredModel(const MeasuredSurface& surface) {
  ModelParameters p;
  p.kind = ModelKind::kTabulated;
  // Nothing of the measurement is cut off before the half-space ends.
  p.maxAngle = kWholeHalfSpace;
  p.tabulated = std::make_shared<MeasuredSource>(surface);
  return p;
}

}  // namespace tqln::tool
