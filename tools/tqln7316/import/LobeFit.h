// The smooth model an import fills holes with: a Harvey-Shack or ABg lobe
// plus a Lambertian floor, fitted to one incidence's samples by least
// squares in log BSDF (Levenberg-Marquardt from Eigen), as a function of
// rho = |beta - beta0|.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/ImportLobeModel.h"

namespace tqln::tool {

struct LobeFitPoint {
  double rho;   // distance from the specular direction, direction cosines
  double bsdf;  // > 0
};

struct LobeFitResult {
  bool ok = false;
  std::string failure;   // why, when not ok
  LobeModel model;
  double rmsLog = 0;     // rms of ln(model) - ln(measured)
  int points = 0;
  int iterations = 0;
};

// Fewer samples than this leave a four-parameter fit without support.
constexpr int kMinFitPoints = 12;

LobeFitResult FitLobe(const std::vector<LobeFitPoint>& points, LobeKind kind);

}  // namespace tqln::tool
