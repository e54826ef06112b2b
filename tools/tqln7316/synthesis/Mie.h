// Scattering of light by a homogeneous sphere (Lorenz-Mie), as Wiscombe's
// algorithm computes it: the series' coefficients a_n, b_n up to
// N_stop = x + 4.05 x^(1/3) + 2 terms, the logarithmic derivative D_n(m x)
// of the inner field by downward recurrence (stable for any absorption), the
// Riccati-Bessel functions psi_n, xi_n of the outer field and the angular
// functions pi_n, tau_n by upward recurrence. m = N + iK is the sphere's
// index relative to the medium around it, x = pi D / lambda its size
// parameter. Sound from x = 0.01 to 20,000 and for K from 0 to 10.
//
// Conventions of Bohren and Huffman: the far field of a unit incident wave
// scattered through the angle gamma is, for each polarisation, the amplitude
// S1 (perpendicular to the scattering plane) or S2 (in it) times
// exp(ikr) / (-ikr); an unpolarised beam of irradiance E gives the intensity
// E (|S1|^2 + |S2|^2) / (2 k^2) per steradian.
#pragma once

#include <complex>
#include <vector>

namespace tqln::tool {

// The series' coefficients of one sphere, a[n - 1] and b[n - 1] for
// n = 1..N_stop.
struct MieCoefficients {
  double sizeParameter = 0;
  std::vector<std::complex<double>> a, b;
};

// Cross-sections over the geometric pi D^2 / 4, and the mean cosine of the
// scattering angle.
struct MieEfficiencies {
  double extinction = 0, scattering = 0, absorption = 0;
  double backscatter = 0;  // 4 |S1(180)|^2 / x^2: 4 pi times the backscattered intensity per steradian, over the area
  double asymmetry = 0;    // g
};

struct MieAmplitudes {
  std::complex<double> s1, s2;
};

// The smallest and largest size parameters the series is built for: below,
// a sphere is far smaller than the wavelength and its scatter beyond a
// double's reach of the others'; above, the terms and their cost grow past
// any particle the tool serves (x = 20,000 is a 4 mm sphere at 633 nm).
constexpr double kSmallestSizeParameter = 0.01;
constexpr double kLargestSizeParameter = 20000;
// The absorption the series is checked for: K up to 10 (metals).
constexpr double kLargestAbsorptionIndex = 10;

// N_stop, the number of terms the series needs for size parameter x.
int MieTermCount(double x);

MieCoefficients MieCoefficientsOf(std::complex<double> m, double x);
MieEfficiencies EfficienciesOf(const MieCoefficients& coefficients);
MieAmplitudes AmplitudesAt(const MieCoefficients& coefficients, double cosAngle);

// (|S1|^2 + |S2|^2) / 2 at each of the cosines, the unpolarised intensity
// times k^2: the coefficients once, all angles together.
std::vector<double> UnpolarisedIntensities(const MieCoefficients& coefficients, const std::vector<double>& cosines);
// The same added to `sums` with the weight w, for a sum over many spheres;
// with `mirrored`, those at the negated cosines (the angles pi - gamma)
// added to it as well, from the same angular functions.
void AddUnpolarisedIntensities(const MieCoefficients& coefficients, const std::vector<double>& cosines, double w,
                               std::vector<double>& sums, std::vector<double>* mirrored = nullptr);

}  // namespace tqln::tool
