// What a Rayleigh-Rice set rests on, node by node: the surface's roughness
// over the spatial frequencies its scatter reaches, and for a tabulated
// spectrum how much of its scatter comes from beyond the measured band,
// where only the power laws that extend the measurement give it.
#pragma once

#include <array>

#include "tables/TableNumber.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

// The node's total integrated scatter: the integral of its BSDF over the
// projected solid angle of the half-space, as its table scalar holds it.
double NodeTis(const ModelParameters& parameters, double polarDeg);

// The largest spatial frequency a node's scatter reaches, cycles/um:
// |beta - beta0| / lambda runs up to 1 + sin(theta_i) on the unit disc.
double ReachedFrequency(double polarDeg, double wavelength);

// Beyond this share of a node's total integrated scatter from outside the
// measured band, the set says more of the extensions than of the PSD.
constexpr double kOutsideBandWarning = 0.05;

struct SpectrumReach {
  // The rms roughness over the spatial frequencies each polar node's
  // scatter reaches, 0 to ReachedFrequency, um (by polar node: 0, 5, ..., 20 degrees).
  std::array<double, kPolarNodeCount> reachedSigma{};
  // A tabulated spectrum's: its rms roughness over its band, um, and the
  // share of each polar node's total integrated scatter that comes from
  // outside the band (the same at every azimuth of an isotropic surface).
  double bandSigma = 0;
  std::array<double, kPolarNodeCount> outsideShare{};
  // The polar node with the largest share.
  int widestPolarNode = 0;
};

// For a Rayleigh-Rice model (k-correlation or psd; the shares are 0 for
// k-correlation, which has no band), on up to `threads` threads (0: every core).
SpectrumReach ReachOf(const ModelParameters& parameters, unsigned threads = 0);

}  // namespace tqln::tool
