/*
 * Evaluates a lobe by its kind and adds the constant floor.
 */
#include "tools/tqln7316/import/ImportLobeModel.h"

#include <cmath>

namespace tqln::tool {

double LobeModel::Lobe(double rho) const {
  switch (kind) {
    case LobeKind::kHarveyShack: {
      const double r = rho / l;
      // With the default l and s, rho = 0.02 gives r = 1 and 2^-1, half of b0; far out it falls as
      // rho^s.
      return b0 * std::pow(1 + r * r, 0.5 * s);
    }
    case LobeKind::kAbg: return a / (b + std::pow(rho, g));
    case LobeKind::kNone: return 0;
  }
  return 0;
}

double LobeModel::Bsdf(double rho) const { return Lobe(rho) + floor; }

const char* LobeName(LobeKind kind) {
  switch (kind) {
    case LobeKind::kHarveyShack: return "Harvey-Shack";
    case LobeKind::kAbg: return "ABg";
    case LobeKind::kNone: return "Lambertian";
  }
  return "";
}

}  // namespace tqln::tool
