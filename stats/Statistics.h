// Statistics shared by the tests and the companion tool: Pearson's
// chi-square test of counts against probabilities and the Kolmogorov-Smirnov
// distance of a sample from a continuous distribution, with the bounds that a
// correct sampler exceeds only with negligible probability.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqln::stats {

// A correct sampler falls below this p-value once in a million runs.
constexpr double kSignificance = 1e-6;

// Regularised upper incomplete gamma function Q(s, x).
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

// P(sqrt(N) * D > lambda) for large N: the Kolmogorov distribution's tail.
double KolmogorovTail(double lambda);

// The lambda that sqrt(N) * D exceeds with probability p (p in (0, 1)).
double KolmogorovQuantile(double p);

// Mean of sqrt(N) * D for a correct sampler: sqrt(pi / 2) * ln 2.
constexpr double kKolmogorovMean = 0.8687311606361592;

struct KolmogorovSmirnovResult {
  double distance = 0;      // sup |F_observed - F_expected|
  double atValue = 0;       // where the largest deviation lies
  std::size_t count = 0;    // sample size N
  double typical = 0;       // what D usually is at this N
  double bound = 0;         // D exceeds this only with probability kSignificance
  double pValue = 1;
  bool Passes() const { return pValue >= kSignificance; }
};

// Distance of the sorted sample from the continuous distribution `cdf`.
KolmogorovSmirnovResult KolmogorovSmirnovTest(const std::vector<double>& sorted,
                                              const std::function<double(double)>& cdf);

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
