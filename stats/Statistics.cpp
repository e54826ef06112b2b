#include "stats/Statistics.h"

#include <algorithm>

#include <cmath>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace tqln::stats {

double UpperIncompleteGammaQ(double s, double x) {
  if (x <= 0) return 1.0;
  const double logPrefix = s * std::log(x) - x - std::lgamma(s);
  if (x < s + 1) {
    // Series for P(s, x), then Q = 1 - P.
    double term = 1.0 / s, sum = term;
    for (int n = 1; n < 10000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++n) {
      term *= x / (s + n);
      sum += term;
    }
    return 1.0 - sum * std::exp(logPrefix);
  }
  // Continued fraction for Q(s, x) (modified Lentz).
  const double tiny = 1e-300;
  double b = x + 1 - s, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 10000; ++i) {
    const double an = -i * (i - s);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::exp(logPrefix) * h;
}

std::string ChiSquareResult::Describe() const {
  std::ostringstream out;
  out << "chi-square " << statistic << " on " << degreesOfFreedom << " degrees of freedom, p = " << pValue;
  return out.str();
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
  result.pValue = std::isinf(result.statistic)
                      ? 0.0
                      : UpperIncompleteGammaQ(result.degreesOfFreedom / 2.0, result.statistic / 2.0);
  return result;
}

double KolmogorovTail(double lambda) {
  if (lambda <= 0) return 1.0;
  // The alternating series converges fast for lambda above about 0.3; below
  // that the tail is 1 to within double precision anyway.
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
  // The tail falls monotonically in lambda; bisection on [0.2, 10].
  double lo = 0.2, hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (KolmogorovTail(mid) > p) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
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
  const double root = std::sqrt(n);
  result.typical = kKolmogorovMean / root;
  result.bound = KolmogorovQuantile(kSignificance) / root;
  result.pValue = KolmogorovTail(result.distance * root);
  return result;
}

}  // namespace tqln::stats
