// The smooth model an import fills holes with: make-tables' Harvey-Shack or
// ABg lobe plus its Lambertian floor, fitted to one incidence's samples by
// least squares in log BSDF (Levenberg-Marquardt from Eigen), as a function
// of rho = |beta - beta0|.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

struct LobeFitPoint {
  double rho;   // distance from the specular direction, direction cosines
  double bsdf;  // > 0
};

struct LobeFitResult {
  bool ok = false;
  std::string failure;   // why, when not ok
  ModelParameters model;  // harvey-shack or abg, with its floor
  double rmsLog = 0;     // rms of ln(model) - ln(measured)
  int points = 0;
  int iterations = 0;
};

// Fewer samples than this leave a four-parameter fit without support.
constexpr int kMinFitPoints = 12;

// Whether the fitted model has a lobe above its floor. Data that do not
// fall off away from the specular direction (a diffuse standard, a matte
// paint) are fitted with the floor alone: their BSDF is the same
// everywhere, and a lobe that rises would be no surface's.
bool HasLobe(const ModelParameters& model);

// `kind` is ModelKind::kHarveyShack or ModelKind::kAbg; without a lobe
// that falls off, the model holds the floor alone (HasLobe false).
LobeFitResult FitLobe(const std::vector<LobeFitPoint>& points, ModelKind kind);

// The fitted model's BSDF at rho, floor included.
inline double FitBsdf(const ModelParameters& model, double rho) { return RadialBsdf(model, rho * rho); }
// Its floor as a BSDF, 1/sr (the parameters hold the floor's total reflectance).
double FloorBsdf(const ModelParameters& model);

}  // namespace tqln::tool
