#include "tools/tqln7316/synthesis/Mie.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tqln::tool {
namespace {

using Complex = std::complex<double>;

// The downward recurrence of D_n starts above the larger of N_stop and
// |m x|, from D = 0. The error of the start shrinks only while n lies above
// |m x|, and there slowly, by about exp(-(2 (n - |m x|))^(3/2) / (3 |m x|^(1/2)))
// over the way down: it needs a margin of several |m x|^(1/3) terms to vanish
// (with a fixed 16, x = 1000 is 3e-4 off in Q_ext).
constexpr double kDownwardMarginTerms = 16;
constexpr double kDownwardMarginPerCubeRoot = 10;

// D_n(z) = psi_n'(z) / psi_n(z) for n = 0..count - 1, by
// D_(n-1) = n / z - 1 / (D_n + n / z) from far above: upward it would grow
// the errors wherever Im(z) is large, downward they die away.
std::vector<Complex> LogarithmicDerivatives(Complex z, int count) {
  const double size = std::abs(z);
  const int start = std::max(count, static_cast<int>(std::ceil(size))) +
                    static_cast<int>(kDownwardMarginTerms + kDownwardMarginPerCubeRoot * std::cbrt(size));
  std::vector<Complex> d(static_cast<std::size_t>(count));
  Complex current = 0;
  for (int n = start; n >= 1; --n) {
    const Complex nOverZ = static_cast<double>(n) / z;
    current = nOverZ - 1.0 / (current + nOverZ);
    if (n - 1 < count) d[static_cast<std::size_t>(n - 1)] = current;
  }
  return d;
}

}  // namespace

int MieTermCount(double x) { return static_cast<int>(x + 4.05 * std::cbrt(x) + 2); }

MieCoefficients MieCoefficientsOf(Complex m, double x) {
  MieCoefficients c;
  c.sizeParameter = x;
  const int terms = MieTermCount(x);
  const std::vector<Complex> d = LogarithmicDerivatives(m * x, terms + 1);
  c.a.resize(static_cast<std::size_t>(terms));
  c.b.resize(static_cast<std::size_t>(terms));
  // psi_n(x) = x j_n(x) and chi_n(x) = -x y_n(x) upward from n = -1 and 0;
  // xi_n = psi_n - i chi_n. Upward recurrence of psi loses accuracy only
  // beyond n ~ x, where the few terms left up to N_stop are small.
  double psiBefore = std::cos(x), psi = std::sin(x);
  double chiBefore = -std::sin(x), chi = std::cos(x);
  for (int n = 1; n <= terms; ++n) {
    const double twoNMinus1 = 2.0 * n - 1;
    const double psiNext = twoNMinus1 * psi / x - psiBefore;
    const double chiNext = twoNMinus1 * chi / x - chiBefore;
    const Complex xi(psiNext, -chiNext), xiBefore(psi, -chi);
    const Complex dn = d[static_cast<std::size_t>(n)];
    const double nOverX = n / x;
    const Complex electric = dn / m + nOverX, magnetic = m * dn + nOverX;
    c.a[static_cast<std::size_t>(n - 1)] = (electric * psiNext - psi) / (electric * xi - xiBefore);
    c.b[static_cast<std::size_t>(n - 1)] = (magnetic * psiNext - psi) / (magnetic * xi - xiBefore);
    psiBefore = psi;
    psi = psiNext;
    chiBefore = chi;
    chi = chiNext;
  }
  return c;
}

MieEfficiencies EfficienciesOf(const MieCoefficients& c) {
  const double x2 = c.sizeParameter * c.sizeParameter;
  const std::size_t terms = c.a.size();
  double extinction = 0, scattering = 0, asymmetry = 0;
  Complex back = 0;
  for (std::size_t i = 0; i < terms; ++i) {
    const double n = static_cast<double>(i + 1);
    const Complex a = c.a[i], b = c.b[i];
    extinction += (2 * n + 1) * (a.real() + b.real());
    scattering += (2 * n + 1) * (std::norm(a) + std::norm(b));
    // The last term has no successor: a_(N+1) = b_(N+1) = 0.
    if (i + 1 < terms) {
      const Complex aNext = c.a[i + 1], bNext = c.b[i + 1];
      asymmetry += n * (n + 2) / (n + 1) * (a * std::conj(aNext) + b * std::conj(bNext)).real();
    }
    asymmetry += (2 * n + 1) / (n * (n + 1)) * (a * std::conj(b)).real();
    back += (i % 2 == 0 ? -1.0 : 1.0) * (2 * n + 1) * (a - b);
  }
  MieEfficiencies e;
  e.extinction = 2 / x2 * extinction;
  e.scattering = 2 / x2 * scattering;
  e.absorption = e.extinction - e.scattering;
  e.backscatter = std::norm(back) / x2;
  e.asymmetry = scattering > 0 ? 2 * asymmetry / scattering : 0;
  return e;
}

MieAmplitudes AmplitudesAt(const MieCoefficients& c, double mu) {
  MieAmplitudes s;
  double piBefore = 0, pi = 1;  // pi_0, pi_1
  for (std::size_t i = 0; i < c.a.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    const double tau = n * mu * pi - (n + 1) * piBefore;
    const double weight = (2 * n + 1) / (n * (n + 1));
    s.s1 += weight * (c.a[i] * pi + c.b[i] * tau);
    s.s2 += weight * (c.a[i] * tau + c.b[i] * pi);
    const double piNext = ((2 * n + 1) * mu * pi - (n + 1) * piBefore) / n;
    piBefore = pi;
    pi = piNext;
  }
  return s;
}

namespace {

// (|S1|^2 + |S2|^2) / 2 from the running sums of S+ and S-.
double Unpolarised(double plusRe, double plusIm, double minusRe, double minusIm) {
  const double squares = (plusRe * plusRe + plusIm * plusIm) + (minusRe * minusRe + minusIm * minusIm);
  return 0.25 * squares;
}

template <bool kMirrored>
void AddIntensities(const MieCoefficients& c, const std::vector<double>& mu, double w, std::vector<double>& sums,
                    std::vector<double>* mirrored) {
  // S1 + S2 = sum of c_n (a_n + b_n)(pi_n + tau_n) and S1 - S2 of
  // c_n (a_n - b_n)(pi_n - tau_n): |S1|^2 + |S2|^2 = (|S+|^2 + |S-|^2) / 2,
  // half the products of two separate sums. The angles are the inner loop,
  // which the compiler turns into vector operations. At -mu,
  // pi_n = (-1)^(n-1) pi_n(mu) and tau_n = (-1)^n tau_n(mu), to the bit
  // (their recurrences only change sign): pi + tau there is
  // (-1)^(n-1) (pi - tau) here and pi - tau is (-1)^(n-1) (pi + tau).
  const std::size_t count = mu.size();
  std::vector<double> piBefore(count, 0.0), pi(count, 1.0);
  std::vector<double> plusRe(count, 0.0), plusIm(count, 0.0), minusRe(count, 0.0), minusIm(count, 0.0);
  std::vector<double> backPlusRe, backPlusIm, backMinusRe, backMinusIm;
  if constexpr (kMirrored) {
    backPlusRe.assign(count, 0.0);
    backPlusIm.assign(count, 0.0);
    backMinusRe.assign(count, 0.0);
    backMinusIm.assign(count, 0.0);
  }
  for (std::size_t i = 0; i < c.a.size(); ++i) {
    const double n = static_cast<double>(i + 1);
    const double weight = (2 * n + 1) / (n * (n + 1));
    const Complex plus = weight * (c.a[i] + c.b[i]), minus = weight * (c.a[i] - c.b[i]);
    const double pr = plus.real(), pim = plus.imag(), mr = minus.real(), mim = minus.imag();
    const double sign = i % 2 == 0 ? 1.0 : -1.0;  // (-1)^(n-1)
    const double spr = sign * pr, spim = sign * pim, smr = sign * mr, smim = sign * mim;
    const double up = (2 * n + 1) / n, down = (n + 1) / n;
    for (std::size_t j = 0; j < count; ++j) {
      const double p = pi[j], before = piBefore[j];
      const double tau = n * mu[j] * p - (n + 1) * before;
      const double sum = p + tau, difference = p - tau;
      plusRe[j] += pr * sum;
      plusIm[j] += pim * sum;
      minusRe[j] += mr * difference;
      minusIm[j] += mim * difference;
      if constexpr (kMirrored) {
        backPlusRe[j] += spr * difference;
        backPlusIm[j] += spim * difference;
        backMinusRe[j] += smr * sum;
        backMinusIm[j] += smim * sum;
      }
      piBefore[j] = p;
      pi[j] = up * mu[j] * p - down * before;
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    sums[j] += w * Unpolarised(plusRe[j], plusIm[j], minusRe[j], minusIm[j]);
    if constexpr (kMirrored) {
      (*mirrored)[j] += w * Unpolarised(backPlusRe[j], backPlusIm[j], backMinusRe[j], backMinusIm[j]);
    }
  }
}

}  // namespace

void AddUnpolarisedIntensities(const MieCoefficients& c, const std::vector<double>& mu, double w,
                               std::vector<double>& sums, std::vector<double>* mirrored) {
  if (mirrored) {
    AddIntensities<true>(c, mu, w, sums, mirrored);
  } else {
    AddIntensities<false>(c, mu, w, sums, nullptr);
  }
}

std::vector<double> UnpolarisedIntensities(const MieCoefficients& c, const std::vector<double>& cosines) {
  std::vector<double> f(cosines.size(), 0.0);
  AddUnpolarisedIntensities(c, cosines, 1.0, f);
  return f;
}

}  // namespace tqln::tool
