// Between the spectrum of an isotropic surface and that of its profiles:
// a profile is a line across the surface, and its two-sided spectrum is the
// surface's integrated across the line, the Abel transform
//   S1(f) = 2 integral from f to infinity of S2(u) u du / sqrt(u^2 - f^2),
// whose inverse gives the surface's from a profile's:
//   S2(f) = -(1 / pi) integral from f to infinity of S1'(u) du / sqrt(u^2 - f^2).
// A one-sided profile spectrum holds the power of both signs of frequency:
// twice the two-sided one.
#pragma once

#include <memory>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TabulatedSpectrum.h"

namespace tqln::tool {

// The surface's spectrum from the two-sided spectrum of its profiles, each
// a power law on its pieces (SpectrumThrough). Both integrals are taken
// with u = f cosh(t), which turns du / sqrt(u^2 - f^2) into dt and so takes
// the singularity at u = f out of the integrand: Gauss-Legendre on steps of
// t for each piece, and the incomplete beta function for the power law
// above the points, out to infinity. The result is tabulated at the
// profile's points, one more between each two and on down to a thousandth
// of the lowest (below it, flat: the profile's held flat has no slope
// there), and above the highest it is the transform of the profile's power
// law f^n exactly, f^(n - 1). Throws std::invalid_argument, in words, where
// no isotropic surface has such profiles: a spectrum that does not fall off
// at its highest frequencies, or one that rises so steeply somewhere that
// the surface's would be negative.
TabulatedSpectrum SurfaceFromProfile(const TabulatedSpectrum& profile);

// The surface's spectrum from points of the form given: the surface's own
// (SpectrumThrough), or a profile's, one-sided or two-sided, turned into it.
// Throws std::invalid_argument with SpectrumThrough's and
// SurfaceFromProfile's reasons.
std::shared_ptr<const TabulatedSpectrum> SurfaceSpectrumOf(std::vector<SpectrumPoint> points, SpectrumForm form);

// The two-sided profile spectrum S1(f) of a surface's, f > 0: infinite
// where the surface's falls off no faster than f^-1 above its points (the
// profile's integral has no end).
double ProfileSpectrumAt(const TabulatedSpectrum& surface, double f);

}  // namespace tqln::tool
