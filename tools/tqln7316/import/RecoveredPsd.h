// The surface behind a measurement: Rayleigh-Rice read backwards. A smooth
// surface's BRDF is (16 pi^2 / lambda^4) cos(theta_i) cos(theta_s) Q S2(f)
// at f = |beta - beta0| / lambda, so every sample gives the surface's PSD
// at its spatial frequency:
//   S2(f) = BRDF lambda^4 / (16 pi^2 cos(theta_i) cos(theta_s) Q),
// with the same Q as the k-correlation and psd models (the constant, or the
// material's polarisation factor toward the sample). Per incidence the
// samples are gathered into bins of spatial frequency, the band measured is
// known, and the band-limited rms roughness over it follows; incidences
// whose bands overlap must agree there if the scatter is a smooth
// topographic surface's.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TabulatedSpectrum.h"

namespace tqln::tool {

// Rayleigh-Rice's wavelength (um) and Q as the import's options give them:
// the material's polarisation factor with `index` ("N,K"), else the
// constant `reflectance` (NaN when not given: 1), for incident light of
// `polarisation` ("s", "p" or "" for unpolarised). Throws
// std::invalid_argument, naming the option, for a value that can't be one.
ModelParameters RayleighRiceQ(double wavelength, const std::string& index, double reflectance,
                              const std::string& polarisation);

// Bins of spatial frequency, this many a decade.
constexpr int kPsdBinsPerDecade = 20;
// PSDs of two incidences that differ by more than this share where their
// bands overlap are not one smooth surface's.
constexpr double kPsdDisagreement = 0.25;

struct PsdSample {
  double f = 0;    // cycles/um
  double psd = 0;  // um^4
};

// What one measured incidence says of the surface.
struct IncidencePsd {
  double thetaI = 0, phiI = 0;
  std::vector<PsdSample> samples;     // one per sample used, in its order
  std::vector<SpectrumPoint> binned;  // each bin's geometric means of f and of the PSD, by f
  std::vector<int> binIndex;          // each bin's place, floor(kPsdBinsPerDecade log10 f)
  std::vector<int> binCounts;
  // The two-sided profile PSD at each bin, um^3: the forward Abel transform
  // of the bins' spectrum (log-log, extended as a PSD file's); NaN with fewer
  // than 3 bins, infinite where the spectrum falls off no faster than f^-1.
  std::vector<double> profile;
  double fLow = 0, fHigh = 0;  // the band measured, cycles/um
  double sigma = 0;            // rms roughness over the band, um, from the bins (NaN with fewer than 3)
  // The median over this one's bins within other incidences' bands of its
  // PSD over theirs there (their geometric mean, each log-log between its
  // bins), less 1; NaN where no band overlaps.
  double agreement = NAN;
};

// Q and the wavelength: `rayleighRice`'s wavelength, materialQ, index,
// reflectance and polarisation, as the k-correlation and psd models take
// them. The samples of a reflecting incidence's function (its points and
// positions).
IncidencePsd RecoverIncidencePsd(const IncidenceFunction& function, const ModelParameters& rayleighRice);

// Each incidence's, with their agreement worked out.
std::vector<IncidencePsd> RecoverPsd(const std::vector<IncidenceFunction>& functions,
                                     const ModelParameters& rayleighRice);

// Every incidence's samples together, binned as one: the surface's PSD over
// the whole band measured (at least kFewestSpectrumPoints bins, else
// empty).
std::vector<SpectrumPoint> CombinedPsd(const std::vector<IncidencePsd>& incidences);

// The largest |agreement| of the incidences, and which; NaN where none overlap.
struct PsdAgreement {
  double worst = NAN;
  int incidence = -1;
  bool Disagrees() const { return worst > kPsdDisagreement; }
};
PsdAgreement WorstAgreement(const std::vector<IncidencePsd>& incidences);

}  // namespace tqln::tool
