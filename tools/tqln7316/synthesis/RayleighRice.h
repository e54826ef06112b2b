// The polarisation factor Q of Rayleigh-Rice scatter from a smooth surface:
// BRDF = (16 pi^2 / lambda^4) cos(theta_i) cos(theta_s) Q S2(f), first order
// in the height, for a surface between vacuum and a material of complex
// permittivity eps = (n + i k)^2.
//
// Q_ab, a the incident and b the scattered polarisation, is |(eps - 1) F_ab|^2
// with, for q(theta) = sqrt(eps - sin^2 theta) (the root of positive real
// part), c = cos and s = sin:
//   F_ss = cos(phi_s) / ((c_i + q_i)(c_s + q_s))
//   F_sp = q_s sin(phi_s) / ((c_i + q_i)(eps c_s + q_s))
//   F_ps = q_i sin(phi_s) / ((eps c_i + q_i)(c_s + q_s))
//   F_pp = (q_i q_s cos(phi_s) - eps s_i s_s) / ((eps c_i + q_i)(eps c_s + q_s))
// phi_s is the azimuth of the scattered direction from the plane of
// incidence, 0 on the side of the specular ray. They follow from the
// thin layer the height adds: its dipoles, (eps - 1) h times the field
// within the layer (tangential E, and normal D / eps), radiate with the
// strength of the field that a wave coming back along the scattered
// direction sets up at the surface (reciprocity), each field the incident
// wave and its Fresnel reflection: (eps - 1) (E_t . E'_t + D_n D'_n /
// eps). At theta_i = theta_s = 0 each of Q_ss + Q_sp and Q_ps + Q_pp is the
// Fresnel reflectance of normal incidence, and at the specular direction
// Q_ss and Q_pp are the Fresnel reflectances of s and p light.
#pragma once

#include <complex>

namespace tqln::tool {

enum class Polarisation { kS, kP, kUnpolarised };

struct PolarisationFactors {
  double ss = 0, sp = 0, ps = 0, pp = 0;
};

// What the factors take from the incidence alone: eps, q_i and the squared
// magnitudes of eps - 1, q_i and the incident wave's denominators.
struct RayleighRiceIncidence {
  std::complex<double> permittivity;
  double cosI = 1, sinI = 0;
  std::complex<double> qi;
  double contrast2 = 0, qi2 = 0, inS2 = 1, inP2 = 1;
};

RayleighRiceIncidence RayleighRiceAt(std::complex<double> index, double cosI, double sinI);

// The four factors toward a scattered direction of polar angle theta_s
// (cosine and sine) at azimuth phi_s from the plane of incidence.
PolarisationFactors RayleighRiceFactors(const RayleighRiceIncidence& incidence, double cosS, double sinS,
                                        double cosPhi, double sinPhi);

// Q for light of the given incident polarisation, summed over both
// scattered polarisations: Q_ss + Q_sp, Q_ps + Q_pp, or their mean for
// unpolarised light.
double IncidentQ(const PolarisationFactors& factors, Polarisation incident);

// The Fresnel reflectance at normal incidence, |(N - 1) / (N + 1)|^2 for the
// complex index N = n + i k.
double NormalReflectance(std::complex<double> index);

// The Fresnel reflectance of unpolarised light at the angle of the cosine,
// the mean of |r_s|^2 and |r_p|^2 with r_s = (c - q) / (c + q),
// r_p = (eps c - q) / (eps c + q), q = sqrt(eps - sin^2 theta).
double UnpolarisedReflectance(std::complex<double> index, double cosTheta);

const char* PolarisationName(Polarisation polarisation);

}  // namespace tqln::tool
