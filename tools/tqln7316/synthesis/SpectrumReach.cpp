/*
 * Finds, for each polar node, the rms roughness over the spatial frequencies its scatter reaches,
 * from the table's mean square or a k-correlation closed form. A tabulated spectrum then has its
 * scatter integrated twice per node, once with the extensions alone and once whole, and their
 * ratio is the outside share. That costly part runs on threads, and the widest node is picked from
 * the finished shares.
 */
#include "tools/tqln7316/synthesis/SpectrumReach.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scatter/Angles.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/synthesis/Inversion.h"

namespace tqln::tool {

// The angle integral runs in degrees, hence the factor. Azimuth 0 stands for every azimuth, which
// holds for an isotropic surface only.
double NodeTis(const ModelParameters& p, double polarDeg) {
  return HemisphereScatterAngles(ModelAt(p, polarDeg, 0)).Total() * kRadiansPerDegree;
}

double ReachedFrequency(double polarDeg, double wavelength) {
  return (1 + std::sin(polarDeg * kRadiansPerDegree)) / wavelength;
}

SpectrumReach ReachOf(const ModelParameters& p, unsigned threads) {
  SpectrumReach reach;
  const SurfaceSpectrum spectrum = TwoDimensionalSpectrum(p);
  for (int node = 0; node < kPolarNodeCount; ++node) {
    const double polar = node * kPolarNodeStep, top = ReachedFrequency(polar, p.wavelength);
    if (spectrum.table) {
      reach.reachedSigma[node] = std::sqrt(spectrum.table->MeanSquare(0, top));
    } else {
      // sigma^2 = (pi A / B^2) times the integral of w^(-C/2) over
      // w = 1 + (B f)^2 from 1.
      const double w = 1 + (spectrum.b * top) * (spectrum.b * top), e = 1 - spectrum.c / 2;
      // The antiderivative is (w^e - 1) / e, which is 0/0 at C = 2, where the logarithm takes
      // over. expm1 keeps the digits when w^e is close to 1. With C = 4 and w = 2, e = -1 and the
      // integral is 0.5.
      const double integral = e == 0 ? std::log(w) : std::expm1(e * std::log(w)) / e;
      reach.reachedSigma[node] = std::sqrt(kPi * spectrum.a / (spectrum.b * spectrum.b) * integral);
    }
  }
  if (!spectrum.table) return reach;
  reach.bandSigma = std::sqrt(spectrum.table->MeanSquare(spectrum.table->BandLow(), spectrum.table->BandHigh()));
  ModelParameters outside = p;
  outside.psd = spectrum.table->Extensions();
  // Each polar node's two integrals on a thread of their own.
  ForEachOnThreads(kPolarNodeCount, threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency()),
                   [&](std::size_t node) {
                     const double polar = static_cast<double>(node) * kPolarNodeStep;
                     // Each task writes only its own element, so no lock is needed.
                     reach.outsideShare[node] = NodeTis(outside, polar) / NodeTis(p, polar);
                   });
  for (int node = 0; node < kPolarNodeCount; ++node) {
    // The strict comparison leaves a tie with the lower node.
    if (reach.outsideShare[node] > reach.outsideShare[reach.widestPolarNode]) reach.widestPolarNode = node;
  }
  return reach;
}

}  // namespace tqln::tool
