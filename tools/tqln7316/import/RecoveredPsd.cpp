/*
 * Turns measured BSDF samples into a surface PSD under Rayleigh-Rice scattering and checks how
 * well the incidences agree. RayleighRiceQ checks the optical inputs and packs them into the
 * parameters that RecoverPsd takes. For each incidence, a usable sample is divided by the BRDF
 * that a spectrum of 1 would give in the same direction, and the quotients are averaged in
 * logarithmic frequency bins. RecoverPsd then sets each incidence against the others; CombinedPsd
 * pools the samples of all of them, and WorstAgreement picks the largest deviation.
 */
#include "tools/tqln7316/import/RecoveredPsd.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/tqln7316/synthesis/AbelTransform.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {
namespace {

// Sums of one bin's samples, in logarithms.
struct BinSums {
  double lnF = 0, lnPsd = 0;
  int count = 0;
};

// Needs f above 0. Floor, not truncation, keeps the bins equally wide in log f: with 10 bins to a
// decade, say, 0.5 gives floor(-3.01) = -4, while truncation would make bin 0 twice as wide.
int BinOf(double f) { return static_cast<int>(std::floor(kPsdBinsPerDecade * std::log10(f))); }

// Adds to whatever bins already holds, so that CombinedPsd can pool several incidences in one map.
// Dividing the sums by count and taking exp gives geometric means: PSDs of 1 and 100 average to
// 10.
void Bin(const std::vector<PsdSample>& samples, std::map<int, BinSums>& bins) {
  for (const PsdSample& s : samples) {
    BinSums& b = bins[BinOf(s.f)];
    b.lnF += std::log(s.f);
    b.lnPsd += std::log(s.psd);
    ++b.count;
  }
}

// The Rayleigh-Rice BRDF of a surface whose spectrum is 1 at every
// frequency: a K-correlation spectrum with C = 0 and A = 1. A sample's
// BRDF over it is the surface's PSD at the sample's frequency.
ModelParameters UnitSpectrum(const ModelParameters& rayleighRice) {
  // The optical fields must be those that hold for the samples: the Rayleigh-Rice BRDF is linear
  // in the PSD, so dividing by this model cancels geometry and Q and leaves the PSD alone.
  ModelParameters unit;
  unit.kind = ModelKind::kKCorrelation;
  unit.psdA = 1;
  unit.psdB = 1;
  unit.psdC = 0;
  unit.wavelength = rayleighRice.wavelength;
  unit.materialQ = rayleighRice.materialQ;
  unit.index = rayleighRice.index;
  unit.reflectance = rayleighRice.reflectance;
  unit.polarisation = rayleighRice.polarisation;
  unit.floor = 0;
  return unit;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  // nth_element puts the upper middle value at mid and no larger ones before it, so the largest of
  // those is the lower middle: {4, 1, 3, 2} gives 0.5 * (2 + 3) = 2.5.
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (v.size() % 2 == 1) return v[mid];
  const double upper = v[mid];
  return 0.5 * (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper);
}

}  // namespace

ModelParameters RayleighRiceQ(double wavelength, const std::string& index, double reflectance,
                              const std::string& polarisation) {
  if (!(std::isfinite(wavelength) && wavelength > 0)) {
    throw std::invalid_argument(fmt::format("The wavelength {} um is not a number above 0.", wavelength));
  }
  ModelParameters q;
  q.kind = ModelKind::kPsd;
  q.wavelength = wavelength;
  if (!index.empty()) {
    if (!ParseIndex(index, q.index)) {
      throw std::invalid_argument(fmt::format("The index {} is not N,K with N > 0 and K >= 0.", index));
    }
    q.materialQ = true;
  } else if (!std::isnan(reflectance)) {
    if (!(reflectance > 0 && reflectance <= 1)) {
      throw std::invalid_argument(fmt::format("The reflectance Q = {} is not above 0 and at most 1.", reflectance));
    }
    q.reflectance = reflectance;
  }
  q.polarisation = polarisation == "s" ? Polarisation::kS : polarisation == "p" ? Polarisation::kP : Polarisation::kUnpolarised;
  return q;
}

IncidencePsd RecoverIncidencePsd(const IncidenceFunction& function, const ModelParameters& rayleighRice) {
  IncidencePsd out;
  out.thetaI = function.thetaI;
  out.phiI = function.phiI;
  const NodeModel unit = ModelAt(UnitSpectrum(rayleighRice), function.thetaI, function.alphaDeg);
  out.fLow = HUGE_VAL;
  for (std::size_t i = 0; i < function.points.size(); ++i) {
    const auto [bx, by] = function.positions[i];
    const double dz = std::sqrt(std::max(0.0, 1 - bx * bx - by * by));
    const double perUnitPsd = unit.Bsdf(bx, by, dz);
    // At the horizon the BRDF of any spectrum is 0: the sample says nothing of it.
    if (!(perUnitPsd > 0)) continue;
    const double f = function.points[i].rho / rayleighRice.wavelength;
    // At the specular direction itself f = 0, which no bin holds.
    if (!(f > 0)) continue;
    out.samples.push_back({f, function.points[i].bsdf / perUnitPsd});
    out.fLow = std::min(out.fLow, f);
    out.fHigh = std::max(out.fHigh, f);
  }
  std::map<int, BinSums> bins;
  Bin(out.samples, bins);
  // The map runs in rising bin index, so binned rises in frequency; binIndex and binCounts match
  // it entry by entry.
  for (const auto& [index, b] : bins) {
    out.binned.push_back({std::exp(b.lnF / b.count), std::exp(b.lnPsd / b.count)});
    out.binIndex.push_back(index);
    out.binCounts.push_back(b.count);
  }
  out.sigma = NAN;
  out.profile.assign(out.binned.size(), NAN);
  if (out.binned.size() >= static_cast<std::size_t>(kFewestSpectrumPoints)) {
    const TabulatedSpectrum spectrum = SpectrumThrough(out.binned);
    out.sigma = std::sqrt(spectrum.MeanSquare(out.fLow, out.fHigh));
    for (std::size_t b = 0; b < out.binned.size(); ++b) out.profile[b] = ProfileSpectrumAt(spectrum, out.binned[b].f);
  }
  if (out.samples.empty()) out.fLow = 0;
  return out;
}

std::vector<IncidencePsd> RecoverPsd(const std::vector<IncidenceFunction>& functions,
                                     const ModelParameters& rayleighRice) {
  std::vector<IncidencePsd> all;
  for (const IncidenceFunction& f : functions) all.push_back(RecoverIncidencePsd(f, rayleighRice));
  // Each incidence's bins compared with the others' PSDs at the same
  // frequencies, log-log between their bins: the bins' own frequencies
  // differ with the samples they hold.
  std::vector<std::optional<TabulatedSpectrum>> spectra;
  for (const IncidencePsd& i : all) {
    // An entry is made even where the bins are too few, so that spectra and all keep the same
    // indices.
    spectra.emplace_back();
    if (i.binned.size() >= static_cast<std::size_t>(kFewestSpectrumPoints)) spectra.back().emplace(SpectrumThrough(i.binned));
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::vector<double> ratios;
    for (const SpectrumPoint& bin : all[i].binned) {
      double others = 0;
      int count = 0;
      for (std::size_t j = 0; j < all.size(); ++j) {
        if (j == i || !spectra[j] || bin.f < spectra[j]->BandLow() || bin.f > spectra[j]->BandHigh()) continue;
        others += std::log(spectra[j]->Value(bin.f));
        ++count;
      }
      // Other values of 1 and 4 have the geometric mean 2; a bin of 3 then gives 3 / 2 - 1 = 0.5,
      // that is 50 % above the others.
      if (count > 0) ratios.push_back(std::exp(std::log(bin.psd) - others / count) - 1);
    }
    all[i].agreement = Median(ratios);
  }
  return all;
}

std::vector<SpectrumPoint> CombinedPsd(const std::vector<IncidencePsd>& incidences) {
  std::map<int, BinSums> bins;
  // Pools samples, not bin means, so an incidence with more samples in a bin weighs more there.
  for (const IncidencePsd& i : incidences) Bin(i.samples, bins);
  std::vector<SpectrumPoint> points;
  for (const auto& [index, b] : bins) points.push_back({std::exp(b.lnF / b.count), std::exp(b.lnPsd / b.count)});
  if (points.size() < static_cast<std::size_t>(kFewestSpectrumPoints)) points.clear();
  return points;
}

PsdAgreement WorstAgreement(const std::vector<IncidencePsd>& incidences) {
  PsdAgreement worst;
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    const double a = std::fabs(incidences[i].agreement);
    if (std::isnan(a)) continue;
    // While worst is NaN the first number is taken; on a tie the earlier incidence stays.
    if (std::isnan(worst.worst) || a > worst.worst) {
      worst.worst = a;
      worst.incidence = static_cast<int>(i);
    }
  }
  return worst;
}

}  // namespace tqln::tool
