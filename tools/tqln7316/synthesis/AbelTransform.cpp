#include "tools/tqln7316/synthesis/AbelTransform.h"

#include <algorithm>
#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace tqln::tool {
namespace {

// Steps of t = acosh(u / f) for the Gauss-Legendre rule: the integrand
// over t is a power of cosh(t), smooth everywhere, and an 8-point rule on
// steps this short gives it to about 1e-12.
constexpr double kStepOfT = 0.125;
// The points the surface's spectrum is tabulated at: this many more between
// each two of the profile's, and this many a decade below them down to the
// lowest.
constexpr int kPointsBetween = 1;
constexpr int kPointsPerDecadeBelow = 20;
constexpr double kDecadesBelow = 3.0;

// The integral from f to infinity of g(u) / sqrt(u^2 - f^2) du, where g is
// a power law c u^m on each piece of `spectrum`, `law` giving g from a
// piece and u. On u = f cosh(t) the integral is of g(f cosh t) dt. The last
// piece runs to infinity: there the integral from L is
//   c f^m / 2 B((f / L)^2; -m / 2, 1 / 2),
// the incomplete beta function, finite for m < 0 only.
template <typename Law>
double AbelIntegral(const TabulatedSpectrum& spectrum, double f, double lastExponent, Law law) {
  const std::vector<SpectrumPiece>& pieces = spectrum.Pieces();
  double sum = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const SpectrumPiece& p = pieces[i];
    const double lo = std::max(p.from, f), hi = pieces[i + 1].from;
    if (!(hi > lo)) continue;
    const double t1 = std::acosh(lo / f), t2 = std::acosh(hi / f);
    const int steps = std::max(1, static_cast<int>(std::ceil((t2 - t1) / kStepOfT)));
    const Density along = [&](double t) { return law(p, f * std::cosh(t)); };
    for (int k = 0; k < steps; ++k) {
      sum += GaussLegendre8(along, t1 + (t2 - t1) * k / steps, t1 + (t2 - t1) * (k + 1) / steps);
    }
  }
  const SpectrumPiece& top = pieces.back();
  if (!(lastExponent < 0)) return HUGE_VAL;
  const double from = std::max(top.from, f);
  const double y = (f / from) * (f / from);
  return sum + 0.5 * law(top, f) * boost::math::beta(-0.5 * lastExponent, 0.5, y);
}

// -S1'(u) / pi of a profile's power law: S1' = slope S1 / u.
double InverseLaw(const SpectrumPiece& p, double u) { return -p.slope * p.At(u) / (kPi * u); }
// 2 u S2(u) of a surface's power law.
double ForwardLaw(const SpectrumPiece& p, double u) { return 2 * u * p.At(u); }

// Where the surface's spectrum is tabulated: down from the profile's
// lowest point, then its points with more between them.
std::vector<double> SurfaceFrequencies(const TabulatedSpectrum& profile) {
  std::vector<double> f;
  const double lowest = profile.BandLow();
  const int below = static_cast<int>(kDecadesBelow * kPointsPerDecadeBelow);
  for (int k = below; k >= 1; --k) f.push_back(lowest * std::pow(10.0, -static_cast<double>(k) / kPointsPerDecadeBelow));
  std::vector<double> knots;
  for (const SpectrumPiece& p : profile.Pieces()) {
    if (p.from >= lowest) knots.push_back(p.from);
  }
  for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
    const double ratio = knots[i + 1] / knots[i];
    for (int k = 0; k <= kPointsBetween; ++k) {
      f.push_back(knots[i] * std::pow(ratio, static_cast<double>(k) / (kPointsBetween + 1)));
    }
  }
  f.push_back(knots.back());
  return f;
}

}  // namespace

TabulatedSpectrum SurfaceFromProfile(const TabulatedSpectrum& profile) {
  const double n = profile.Pieces().back().slope;
  if (!(n < 0)) {
    throw std::invalid_argument(fmt::format(
        "the profile PSD does not fall off at its highest frequencies (its last half-decade goes as f^{:.3g}): no "
        "isotropic surface has such profiles, and the inverse Abel transform that gives the surface's PSD has no end",
        n));
  }
  // Below the profile's hold (or its lowest point when it falls toward
  // f = 0) the surface's spectrum changes by less than (f / f_hold)^2.
  const std::vector<double> f = SurfaceFrequencies(profile);
  std::vector<double> s2(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The profile's last law f^n gives -S1'/pi as f^(n - 1).
    s2[i] = AbelIntegral(profile, f[i], n - 1, InverseLaw);
    if (!(s2[i] > 0) || !std::isfinite(s2[i])) {
      throw std::invalid_argument(fmt::format(
          "the profile PSD rises so steeply toward higher frequencies above f = {:.4g} cycles/um that no isotropic "
          "surface has it: the surface PSD its inverse Abel transform gives is {:.3g} there, not above 0",
          f[i], s2[i]));
    }
  }
  std::vector<SpectrumPiece> pieces;
  pieces.push_back({0, f.front(), s2.front(), 0});
  for (std::size_t i = 0; i + 1 < f.size(); ++i) {
    pieces.push_back({f[i], f[i], s2[i], std::log(s2[i + 1] / s2[i]) / std::log(f[i + 1] / f[i])});
  }
  // Above the profile's points both spectra are power laws, the surface's
  // one power lower.
  pieces.push_back({f.back(), f.back(), s2.back(), n - 1});
  return TabulatedSpectrum(std::move(pieces), profile.Origin());
}

std::shared_ptr<const TabulatedSpectrum> SurfaceSpectrumOf(std::vector<SpectrumPoint> points, SpectrumForm form) {
  if (form == SpectrumForm::kSurface) return std::make_shared<const TabulatedSpectrum>(SpectrumThrough(points));
  CheckSpectrumPoints(points);
  // A one-sided spectrum holds the power of both signs of frequency.
  if (form == SpectrumForm::kOneSidedProfile) {
    for (SpectrumPoint& p : points) p.psd *= 0.5;
  }
  return std::make_shared<const TabulatedSpectrum>(SurfaceFromProfile(SpectrumThrough(points)));
}

double ProfileSpectrumAt(const TabulatedSpectrum& surface, double f) {
  if (!(f > 0)) return NAN;
  // The surface's last law f^n gives 2 u S2 as u^(n + 1).
  return AbelIntegral(surface, f, surface.Pieces().back().slope + 1, ForwardLaw);
}

}  // namespace tqln::tool
