/*
 * Presents a measured surface as a tabulated scatter model. MeasuredModel puts a MeasuredSource
 * into the parameters, and that source builds a TabulatedIntensity for a requested node by
 * sampling the free NodeIntensity around the node's ray.
 */
#include "tools/tqln7316/import/ImportTableBuild.h"

#include <cmath>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"

namespace tqln::tool {
namespace {

class MeasuredSource : public TabulatedSource {
 public:
  explicit MeasuredSource(const MeasuredSurface& surface) : surface_(surface) {}
  std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double azimuthDeg) const override {
    const MeasuredSurface& surface = surface_;
    // The member hides the free function of the same name, hence `tool::`. At polar 30 the
    // half-space reaches 120 degrees from the ray, which is 90 + polarDeg.
    return std::make_shared<TabulatedIntensity>(
        [&](double theta, double phi) { return tool::NodeIntensity(surface, polarDeg, azimuthDeg, theta, phi); },
        90 + polarDeg);
  }

 private:
  const MeasuredSurface& surface_;
};

}  // namespace

double NodeIntensity(const MeasuredSurface& surface, double polarDeg, double azimuthDeg, double thetaDeg, double phiDeg) {
  const double p = polarDeg * kRadiansPerDegree, a = azimuthDeg * kRadiansPerDegree;
  // The node's ray and the plug-in's own tilt of it (first quadrant: sl = sm = 1).
  const RayFrame ray = MakeRayFrame(std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p), 0, 0, 1);
  const double t = thetaDeg * kRadiansPerDegree, f = phiDeg * kRadiansPerDegree;
  const Direction d = TiltDirection(ray, -(std::cos(f) * std::sin(t)), std::sin(f) * std::sin(t), std::cos(t));
  // Directions below the surface carry nothing; above it, d.z is the cosine that turns the BSDF
  // into intensity.
  if (d.z < 0) return 0;
  return surface.NodeBsdf(polarDeg, azimuthDeg, d.x, d.y) * d.z;
}

ModelParameters MeasuredModel(const MeasuredSurface& surface) {
  ModelParameters p;
  p.kind = ModelKind::kTabulated;
  // Nothing of the measurement is cut off before the half-space ends.
  p.maxAngle = kWholeHalfSpace;
  // The source keeps a reference, so `surface` must outlive the returned model.
  p.tabulated = std::make_shared<MeasuredSource>(surface);
  return p;
}

}  // namespace tqln::tool
