// Statistics shared by the tests and the companion tool: Pearson's
// chi-square test of counts against probabilities and the Kolmogorov-Smirnov
// distance of a sample from a distribution, with bounds that a correct
// sampler exceeds only with negligible probability, at every sample size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqln::stats {

// A correct sampler falls below this p-value once in a million runs.
constexpr double kSignificance = 1e-6;

// Regularised upper incomplete gamma function Q(s, x) (Boost.Math).
double UpperIncompleteGammaQ(double s, double x);

struct ChiSquareResult {
  double statistic = 0;
  int degreesOfFreedom = 0;
  double pValue = 1;
  std::string Describe() const;
};

// Cells whose expected count is below 5 are pooled with their neighbour so
// that the chi-square approximation holds.
ChiSquareResult ChiSquareTest(const std::vector<double>& observed, const std::vector<double>& probabilities);

// Two-sided p-value of k successes in n trials of chance q: twice the
// smaller tail, at most 1. A count that q makes impossible gives 0.
double BinomialTwoSidedP(std::uint64_t k, std::uint64_t n, double q);

// The Kolmogorov distribution, the limit of sqrt(N) * D as N grows:
// P(sqrt(N) D > lambda) = 2 sum_{k>=1} (-1)^(k-1) exp(-2 k^2 lambda^2). Boost
// 1.74 has no such distribution, so the alternating series is summed here; it
// converges to double precision in a handful of terms for lambda >= 0.2, and
// below that the tail is 1 to double precision.
double KolmogorovTail(double lambda);
// The lambda that sqrt(N) * D exceeds with probability p (p in (0, 1)).
double KolmogorovQuantile(double p);
// Mean of the limit of sqrt(N) * D: sqrt(pi / 2) * ln 2.
constexpr double kKolmogorovMean = 0.8687311606361592;

// The one-sample Kolmogorov-Smirnov distance D_N of N independent draws from
// a continuous distribution, at finite N: P(D_N >= d), from above.
//  - N <= kExactKolmogorovLimit: twice the exact one-sided tail
//    P(D+_N >= d) of Birnbaum and Tingey. Exact where d >= 1/2 (the two
//    one-sided distances can't both reach 1/2); below, it exceeds the exact
//    two-sided tail by P(D+ >= d and D- >= d), a relative 1e-6 or less where
//    the tail is below 1e-3.
//  - larger N: 2 exp(-2 N d^2), the Dvoretzky-Kiefer-Wolfowitz inequality with
//    Massart's constant, a strict bound at every N; above the exact tail by
//    the factor 1 / (1 - 2 lambda / (3 sqrt(N))) or so, under 2 % at 10^5 in
//    the range that matters, which moves the critical distance by < 0.1 %.
// For a distribution with atoms (such as one drawn from finitely many
// values) D_N is stochastically smaller, so the tail is a bound there too.
constexpr std::uint64_t kExactKolmogorovLimit = 100000;
double KolmogorovSmirnovTail(std::uint64_t n, double d);
// The smallest d with KolmogorovSmirnovTail(n, d) <= p: the distance a correct
// sampler exceeds with probability at most p. 0 < p < 1; 1 for n = 0.
double KolmogorovSmirnovCriticalValue(std::uint64_t n, double p);

struct KolmogorovSmirnovResult {
  double distance = 0;     // sup |F_observed - F_expected|
  double atValue = 0;      // where the largest deviation lies
  std::uint64_t count = 0; // sample size N
  double pValue = 1;       // KolmogorovSmirnovTail(N, distance)
  bool Passes(double level = kSignificance) const { return pValue >= level; }
};

// Distance of the sorted sample from the continuous distribution `cdf`.
KolmogorovSmirnovResult KolmogorovSmirnovTest(const std::vector<double>& sorted,
                                              const std::function<double(double)>& cdf);

// Distance of binned counts from the expected masses of the same bins,
// taken where the bins meet (atValue is the index of the last bin below the
// largest deviation). Between the edges both distributions may move, so the
// result is a lower bound of the distance over the whole line, below it by
// at most the largest expected mass of one bin; a test on it stays valid and
// loses only that much power. Where the expected distribution is a finite set
// of values and every bin holds one of them, it is the distance itself.
KolmogorovSmirnovResult KolmogorovSmirnovBinned(const std::vector<std::uint64_t>& counts,
                                                const std::vector<double>& masses);

// A well-mixed 32-bit value of a 64-bit index (splitmix64), as a host that
// passes unrelated seeds would give them.
inline std::uint32_t MixedSeed(std::uint64_t index) {
  std::uint64_t z = index + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::uint32_t>(z);
}

}  // namespace tqln::stats
