#include "stats/Statistics.h"

#include <algorithm>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

namespace tqln::stats {

double UpperIncompleteGammaQ(double s, double x) {
  if (x <= 0) return 1.0;
  return boost::math::gamma_q(s, x);
}

std::string ChiSquareResult::Describe() const {
  return fmt::format("chi-square {:g} on {} degrees of freedom, p = {:g}", statistic, degreesOfFreedom, pValue);
}

ChiSquareResult ChiSquareTest(const std::vector<double>& observed, const std::vector<double>& probabilities) {
  if (observed.size() != probabilities.size()) throw std::invalid_argument("cell counts differ");
  const double total = std::accumulate(observed.begin(), observed.end(), 0.0);
  const double probabilitySum = std::accumulate(probabilities.begin(), probabilities.end(), 0.0);
  ChiSquareResult result;
  double pooledObserved = 0, pooledExpected = 0;
  int cells = 0;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    pooledObserved += observed[i];
    pooledExpected += total * probabilities[i] / probabilitySum;
    const bool last = i + 1 == observed.size();
    if (pooledExpected >= 5 || last) {
      if (pooledExpected > 0) {
        const double diff = pooledObserved - pooledExpected;
        result.statistic += diff * diff / pooledExpected;
        ++cells;
      } else if (pooledObserved > 0) {
        // Something was observed where nothing can happen.
        result.statistic = INFINITY;
      }
      pooledObserved = pooledExpected = 0;
    }
  }
  result.degreesOfFreedom = std::max(cells - 1, 1);
  if (std::isinf(result.statistic)) {
    result.pValue = 0.0;
  } else {
    const boost::math::chi_squared distribution(result.degreesOfFreedom);
    result.pValue = boost::math::cdf(boost::math::complement(distribution, result.statistic));
  }
  return result;
}

double BinomialTwoSidedP(std::uint64_t k, std::uint64_t n, double q) {
  if (n == 0) return 1.0;
  // At the ends only one count can happen.
  if (!(q > 0)) return k == 0 ? 1.0 : 0.0;
  if (!(q < 1)) return k == n ? 1.0 : 0.0;
  const boost::math::binomial_distribution<double> distribution(static_cast<double>(n), q);
  const double kd = static_cast<double>(k);
  const double below = boost::math::cdf(distribution, kd);
  const double above = k == 0 ? 1.0 : boost::math::cdf(boost::math::complement(distribution, kd - 1));
  return std::min(1.0, 2 * std::min(below, above));
}

double KolmogorovTail(double lambda) {
  if (lambda < 0.2) return 1.0;
  double sum = 0;
  for (int k = 1; k <= 100; ++k) {
    const double term = std::exp(-2.0 * k * k * lambda * lambda);
    sum += (k % 2 == 1 ? term : -term);
    if (term < 1e-17) break;
  }
  return std::clamp(2 * sum, 0.0, 1.0);
}

double KolmogorovQuantile(double p) {
  // The tail falls monotonically in lambda; bracketed on [0.2, 10].
  boost::math::tools::eps_tolerance<double> tolerance(50);
  std::uintmax_t iterations = 200;
  const auto [lo, hi] = boost::math::tools::toms748_solve([p](double lambda) { return KolmogorovTail(lambda) - p; },
                                                          0.2, 10.0, tolerance, iterations);
  return 0.5 * (lo + hi);
}

namespace {

// P(D+_n >= d) for 0 < d < 1, Birnbaum and Tingey (1951):
//   d * sum_{j=0}^{floor(n(1-d))} C(n, j) (1 - d - j/n)^(n-j) (d + j/n)^(j-1).
// Every term is positive, so the sum is taken in logarithms without
// cancellation: log C(n, j) grows by log((n - j + 1) / j) per step, and the
// sum is kept scaled by its largest term so far so that nothing underflows.
double OneSidedTail(std::uint64_t n, double d) {
  const double nd = static_cast<double>(n);
  const auto last = static_cast<std::uint64_t>(std::floor(nd * (1 - d)));
  double logBinomial = 0;  // log C(n, 0)
  double largest = -INFINITY, scaledSum = 0;
  for (std::uint64_t j = 0; j <= last; ++j) {
    if (j > 0) logBinomial += std::log(static_cast<double>(n - j + 1) / static_cast<double>(j));
    const double below = (static_cast<double>(n - j) - nd * d) / nd;  // 1 - d - j/n
    // The last term is 0 when n(1 - d) is whole (and j < n, as d > 0).
    if (!(below > 0)) continue;
    const double above = d + static_cast<double>(j) / nd;
    const double logTerm =
        logBinomial + static_cast<double>(n - j) * std::log(below) + (static_cast<double>(j) - 1) * std::log(above);
    if (logTerm > largest) {
      scaledSum = scaledSum * std::exp(largest - logTerm) + 1;
      largest = logTerm;
    } else {
      scaledSum += std::exp(logTerm - largest);
    }
  }
  if (!std::isfinite(largest)) return 0.0;
  return d * scaledSum * std::exp(largest);
}

}  // namespace

double KolmogorovSmirnovTail(std::uint64_t n, double d) {
  if (n == 0 || !(d > 0)) return 1.0;
  // D_N < 1 for every sample of a continuous distribution.
  if (d >= 1) return 0.0;
  if (n > kExactKolmogorovLimit) return std::min(1.0, 2 * std::exp(-2.0 * static_cast<double>(n) * d * d));
  return std::min(1.0, 2 * OneSidedTail(n, d));
}

double KolmogorovSmirnovCriticalValue(std::uint64_t n, double p) {
  if (n == 0) return 1.0;
  // The Massart bound is above the tail everywhere, so its critical distance
  // brackets the root from above; at d = 0 the tail is 1.
  const double upper = std::min(1.0, std::sqrt(std::log(2 / p) / (2.0 * static_cast<double>(n))));
  if (n > kExactKolmogorovLimit) return upper;
  // In logarithms the function is close to a parabola in d, which the
  // bracketing solver finds in a dozen evaluations.
  const double logP = std::log(p);
  auto f = [&](double d) {
    const double tail = KolmogorovSmirnovTail(n, d);
    return tail > 0 ? std::log(tail) - logP : -1e300;
  };
  if (f(upper) > 0) return upper;  // rounding at the bracket's end
  boost::math::tools::eps_tolerance<double> tolerance(44);
  std::uintmax_t iterations = 100;
  const auto [lo, hi] = boost::math::tools::toms748_solve(f, 0.0, upper, -logP, f(upper), tolerance, iterations);
  return hi > lo ? hi : lo;
}

KolmogorovSmirnovResult KolmogorovSmirnovTest(const std::vector<double>& sorted,
                                              const std::function<double(double)>& cdf) {
  KolmogorovSmirnovResult result;
  result.count = sorted.size();
  if (sorted.empty()) return result;
  const double n = static_cast<double>(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const double f = cdf(sorted[i]);
    // The empirical CDF jumps at each sample from i/N to (i+1)/N.
    const double below = f - static_cast<double>(i) / n;
    const double above = static_cast<double>(i + 1) / n - f;
    const double d = std::max(below, above);
    if (d > result.distance) {
      result.distance = d;
      result.atValue = sorted[i];
    }
  }
  result.pValue = KolmogorovSmirnovTail(result.count, result.distance);
  return result;
}

KolmogorovSmirnovResult KolmogorovSmirnovBinned(const std::vector<std::uint64_t>& counts,
                                                const std::vector<double>& masses) {
  if (counts.size() != masses.size()) throw std::invalid_argument("bin counts differ");
  KolmogorovSmirnovResult result;
  const double totalMass = std::accumulate(masses.begin(), masses.end(), 0.0);
  std::uint64_t n = 0;
  for (std::uint64_t c : counts) n += c;
  result.count = n;
  if (n == 0 || !(totalMass > 0)) return result;
  std::uint64_t seen = 0;
  double expected = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    seen += counts[i];
    expected += masses[i];
    const double d = std::fabs(static_cast<double>(seen) / static_cast<double>(n) - expected / totalMass);
    if (d > result.distance) {
      result.distance = d;
      result.atValue = static_cast<double>(i);
    }
  }
  result.pValue = KolmogorovSmirnovTail(n, result.distance);
  return result;
}

}  // namespace tqln::stats
