#include "tools/tqln7316/synthesis/RayleighRice.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {
namespace {

// sqrt(eps - sin^2 theta): the normal wavenumber in the material, over the
// vacuum's. The principal root has a positive real part, and for a
// material that absorbs (Im eps > 0) a positive imaginary part: the
// refracted wave decays into it.
std::complex<double> NormalWavenumber(std::complex<double> permittivity, double sinTheta) {
  return std::sqrt(permittivity - sinTheta * sinTheta);
}

}  // namespace

RayleighRiceIncidence RayleighRiceAt(std::complex<double> index, double cosI, double sinI) {
  RayleighRiceIncidence in;
  in.permittivity = index * index;
  in.cosI = cosI;
  in.sinI = sinI;
  in.qi = NormalWavenumber(in.permittivity, sinI);
  in.contrast2 = std::norm(in.permittivity - 1.0);
  in.qi2 = std::norm(in.qi);
  // The Fresnel denominators of the incident wave for s and p light.
  in.inS2 = std::norm(cosI + in.qi);
  in.inP2 = std::norm(in.permittivity * cosI + in.qi);
  return in;
}

// Each factor |(eps - 1) F|^2 as the squared magnitudes of its parts, which
// spares complex division.
PolarisationFactors RayleighRiceFactors(const RayleighRiceIncidence& in, double cosS, double sinS, double cosPhi,
                                        double sinPhi) {
  const std::complex<double> eps = in.permittivity;
  const std::complex<double> qs = NormalWavenumber(eps, sinS);
  // The scattered wave's denominators for s and p light.
  const double outS2 = std::norm(cosS + qs), outP2 = std::norm(eps * cosS + qs);
  const double cos2 = cosPhi * cosPhi, sin2 = sinPhi * sinPhi;
  PolarisationFactors q;
  q.ss = in.contrast2 * cos2 / (in.inS2 * outS2);
  q.sp = in.contrast2 * std::norm(qs) * sin2 / (in.inS2 * outP2);
  q.ps = in.contrast2 * in.qi2 * sin2 / (in.inP2 * outS2);
  q.pp = in.contrast2 * std::norm(in.qi * qs * cosPhi - eps * (in.sinI * sinS)) / (in.inP2 * outP2);
  return q;
}

double IncidentQ(const PolarisationFactors& q, Polarisation incident) {
  switch (incident) {
    case Polarisation::kS:
      return q.ss + q.sp;
    case Polarisation::kP:
      return q.ps + q.pp;
    case Polarisation::kUnpolarised:
      return 0.5 * ((q.ss + q.sp) + (q.ps + q.pp));
  }
  return 0;
}

double NormalReflectance(std::complex<double> index) { return std::norm((index - 1.0) / (index + 1.0)); }

double UnpolarisedReflectance(std::complex<double> index, double cosTheta) {
  const std::complex<double> eps = index * index;
  const double c = std::clamp(cosTheta, 0.0, 1.0);
  const std::complex<double> q = NormalWavenumber(eps, std::sqrt(1 - c * c));
  return 0.5 * (std::norm((c - q) / (c + q)) + std::norm((eps * c - q) / (eps * c + q)));
}

const char* PolarisationName(Polarisation polarisation) {
  switch (polarisation) {
    case Polarisation::kS:
      return "s";
    case Polarisation::kP:
      return "p";
    case Polarisation::kUnpolarised:
      return "unpolarised";
  }
  return "";
}

}  // namespace tqln::tool
