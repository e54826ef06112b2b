// The smooth surface models an import fits and the synthetic measurements
// are made from: a Harvey-Shack or ABg lobe around the specular direction
// plus a Lambertian floor, each a BSDF in 1/sr of rho = |beta - beta0|, the
// distance from the specular direction in direction cosines.
//
// A local stand-in for the make-tables models of the same names, kept apart
// so that it can give way to them.
#pragma once

namespace tqln::tool {

enum class LobeKind {
  kHarveyShack,  // b0 * (1 + (rho / l)^2)^(s / 2)
  kAbg,          // A / (B + rho^g)
  kNone,         // the floor alone
};

struct LobeModel {
  LobeKind kind = LobeKind::kHarveyShack;
  double b0 = 1, l = 0.02, s = -2;     // Harvey-Shack: 1/sr at specular, direction cosines, far slope
  double a = 0.001, b = 0.0004, g = 2;  // ABg
  double floor = 0;                    // Lambertian floor rho_d / pi, 1/sr

  double Bsdf(double rho) const;
  // The lobe's value without the floor.
  double Lobe(double rho) const;
};

const char* LobeName(LobeKind kind);

}  // namespace tqln::tool
