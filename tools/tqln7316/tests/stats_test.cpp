// The statistics that trace's verdict rests on: the Kolmogorov-Smirnov tail
// at finite N against an independent exact method and published tables, the
// binned distance, the binomial p-value and the incomplete gamma function
// (Boost.Math) against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/Statistics.h"

namespace tqln::stats {
namespace {

// P(D_n < d) by Marsaglia, Tsang and Wang (2003): the (k, k) entry of the
// n-th power of a (2k - 1)-square matrix, k = floor(n d) + 1, times n! / n^n.
// An exact method independent of the one the tool uses; long double keeps
// the tail, 1 - P, to about 1e-15.
long double ExactBelow(int n, double d) {
  const int k = static_cast<int>(n * d) + 1, m = 2 * k - 1;
  const long double h = k - n * static_cast<long double>(d);
  std::vector<long double> a(static_cast<std::size_t>(m * m));
  auto at = [&](std::vector<long double>& x, int i, int j) -> long double& { return x[static_cast<std::size_t>(i * m + j)]; };
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) at(a, i, j) = i - j + 1 < 0 ? 0 : 1;
  }
  for (int i = 0; i < m; ++i) {
    at(a, i, 0) -= std::pow(h, i + 1);
    at(a, m - 1, i) -= std::pow(h, m - i);
  }
  if (2 * h - 1 > 0) at(a, m - 1, 0) += std::pow(2 * h - 1, m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      for (int g = 1; g <= i - j + 1; ++g) at(a, i, j) /= g;
    }
  }
  auto multiply = [&](const std::vector<long double>& x, const std::vector<long double>& y) {
    std::vector<long double> z(x.size(), 0);
    for (int i = 0; i < m; ++i) {
      for (int l = 0; l < m; ++l) {
        for (int j = 0; j < m; ++j) z[static_cast<std::size_t>(i * m + j)] += x[static_cast<std::size_t>(i * m + l)] * y[static_cast<std::size_t>(l * m + j)];
      }
    }
    return z;
  };
  std::vector<long double> power(a.size(), 0);
  for (int i = 0; i < m; ++i) at(power, i, i) = 1;
  for (int e = n; e > 0; e >>= 1) {
    if (e & 1) power = multiply(power, a);
    a = multiply(a, a);
  }
  long double s = at(power, k - 1, k - 1);
  for (int i = 1; i <= n; ++i) s = s * i / n;
  return s;
}

TEST(KolmogorovSmirnov, TailIsExactOrABoundAtEveryN) {
  for (int n : {1, 2, 3, 10, 30, 100}) {
    for (double lambda : {0.3, 0.6, 0.83, 1.0, 1.36, 1.63, 1.95, 2.5, 3.0}) {
      const double d = lambda / std::sqrt(n);
      if (d >= 1) continue;
      const double exact = static_cast<double>(1 - ExactBelow(n, d));
      const double tail = KolmogorovSmirnovTail(static_cast<std::uint64_t>(n), d);
      if (exact < 1e-12) continue;  // below what the exact method resolves
      EXPECT_GE(tail, exact * (1 - 1e-9)) << "n " << n << " d " << d;  // never below: a bound
      // Exact where d >= 1/2; close to exact in the tail that tests use.
      if (d >= 0.5) {
        EXPECT_NEAR(tail, exact, 1e-9 * exact) << "n " << n << " d " << d;
      }
      if (exact < 1e-3) {
        EXPECT_LT(tail, exact * (1 + 1e-6)) << "n " << n << " d " << d;
      }
    }
  }
  // One draw: D = max(U, 1 - U), so P(D >= d) = 2 (1 - d) from d = 1/2 on.
  for (double d : {0.5, 0.6, 0.9, 0.999}) EXPECT_NEAR(KolmogorovSmirnovTail(1, d), 2 * (1 - d), 1e-14);
  EXPECT_EQ(KolmogorovSmirnovTail(1, 0.3), 1.0);
  EXPECT_EQ(KolmogorovSmirnovTail(5, 1.0), 0.0);  // no sample reaches 1
  EXPECT_EQ(KolmogorovSmirnovTail(5, 0.0), 1.0);
}

TEST(KolmogorovSmirnov, CriticalValuesMatchPublishedTables) {
  struct Case {
    std::uint64_t n;
    double p, d, tolerance;
  };
  // Two-sided critical values of the one-sample test (Miller 1956).
  const Case cases[] = {
      {1, 0.05, 0.975, 1e-9},  {1, 0.01, 0.995, 1e-9}, {5, 0.05, 0.563, 1e-3},  {5, 0.01, 0.669, 1e-3},
      {10, 0.05, 0.409, 1e-3}, {10, 0.01, 0.489, 1e-3}, {20, 0.05, 0.294, 1e-3}, {20, 0.01, 0.352, 1e-3},
      // The point a correct sampler exceeds once in a million runs: at N = 10
      // the large-N figure would say 0.852, at N = 1 a distance above 1.
      {10, 1e-6, 0.7698, 1e-4}, {1, 1e-6, 1 - 5e-7, 1e-9},
  };
  for (const Case& c : cases) {
    const double d = KolmogorovSmirnovCriticalValue(c.n, c.p);
    EXPECT_NEAR(d, c.d, c.tolerance) << "n " << c.n << " p " << c.p;
    EXPECT_LE(KolmogorovSmirnovTail(c.n, d), c.p * (1 + 1e-9)) << "n " << c.n << " p " << c.p;
  }
  // Large N: the Massart bound, above the Kolmogorov limit and within 2 % of
  // it in the tail, and no jump where the exact sum hands over to it.
  for (double lambda : {2.0, 2.5, 3.0}) {
    const std::uint64_t n = 1000000;
    const double tail = KolmogorovSmirnovTail(n, lambda / 1000.0);
    EXPECT_GE(tail, KolmogorovTail(lambda));
    EXPECT_LT(tail, 1.02 * KolmogorovTail(lambda));
    const double below = KolmogorovSmirnovTail(kExactKolmogorovLimit, lambda / std::sqrt(1e5));
    const double above = KolmogorovSmirnovTail(kExactKolmogorovLimit + 1, lambda / std::sqrt(1e5));
    EXPECT_NEAR(above / below, 1.0, 0.03) << lambda;
  }
  // The asymptotic pieces against tabulated values.
  struct Limit {
    double lambda, tail;
  };
  for (const Limit c : {Limit{0.5, 0.963945}, Limit{1.0, 0.269999}, Limit{1.3581, 0.050000}, Limit{1.6276, 0.010000},
                        Limit{1.9495, 0.001000}}) {
    EXPECT_NEAR(KolmogorovTail(c.lambda), c.tail, 2e-5) << c.lambda;
    EXPECT_NEAR(KolmogorovQuantile(c.tail), c.lambda, 2e-3) << c.tail;
  }
}

TEST(KolmogorovSmirnov, DistanceOfASampleFromItsOwnAndAnotherDistribution) {
  // Hand-worked: the sample {0.5} against the uniform CDF deviates by 0.5.
  const auto one = KolmogorovSmirnovTest({0.5}, [](double x) { return x; });
  EXPECT_DOUBLE_EQ(one.distance, 0.5);
  EXPECT_DOUBLE_EQ(one.pValue, 1.0);

  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<double> sample(100000);
  for (double& x : sample) x = uniform(generator);
  std::sort(sample.begin(), sample.end());
  const auto same = KolmogorovSmirnovTest(sample, [](double x) { return x; });
  EXPECT_TRUE(same.Passes()) << same.distance;
  // x^1.05 is a different distribution by about 0.018 at this N.
  const auto other = KolmogorovSmirnovTest(sample, [](double x) { return std::pow(x, 1.05); });
  EXPECT_FALSE(other.Passes()) << other.distance;

  // The same sample in 1,000 bins of equal expected mass: the distance at the
  // edges is within one bin's mass of the exact one, and below it.
  std::vector<std::uint64_t> counts(1000, 0);
  for (double x : sample) ++counts[std::min<std::size_t>(999, static_cast<std::size_t>(x * 1000))];
  const auto binned = KolmogorovSmirnovBinned(counts, std::vector<double>(1000, 1.0));
  EXPECT_LE(binned.distance, same.distance + 1e-12);
  EXPECT_GE(binned.distance, same.distance - 1e-3);
  EXPECT_EQ(binned.count, 100000u);
}

TEST(KolmogorovSmirnov, BinnedDistanceByHand) {
  // Counts {1, 0, 1} against thirds: cumulative 1/2, 1/2, 1 against 1/3,
  // 2/3, 1, largest deviation 1/6, first at the first edge.
  const auto r = KolmogorovSmirnovBinned({1, 0, 1}, {1, 1, 1});
  EXPECT_NEAR(r.distance, 1.0 / 6, 1e-15);
  EXPECT_EQ(r.atValue, 0);
  EXPECT_EQ(r.count, 2u);
  // Rays where nothing is expected.
  EXPECT_NEAR(KolmogorovSmirnovBinned({0, 5}, {1, 0}).distance, 1.0, 1e-15);
}

TEST(Binomial, TwoSidedPValues) {
  EXPECT_EQ(BinomialTwoSidedP(0, 1000, 0.0), 1.0);
  EXPECT_EQ(BinomialTwoSidedP(1, 1000, 0.0), 0.0);  // impossible, and seen
  EXPECT_EQ(BinomialTwoSidedP(1000, 1000, 1.0), 1.0);
  EXPECT_EQ(BinomialTwoSidedP(5, 10, 0.5), 1.0);
  EXPECT_NEAR(BinomialTwoSidedP(0, 10, 0.5), 2.0 / 1024, 1e-15);
  EXPECT_NEAR(BinomialTwoSidedP(10, 10, 0.5), 2.0 / 1024, 1e-15);
  // 1, 2 or 3 of 10 at q = 0.1 against the closed form of the lower tail.
  const double p0 = std::pow(0.9, 10), p1 = 10 * 0.1 * std::pow(0.9, 9);
  EXPECT_NEAR(BinomialTwoSidedP(0, 10, 0.1), 2 * p0, 1e-14);
  EXPECT_NEAR(BinomialTwoSidedP(3, 10, 0.1), 2 * (1 - (p0 + p1 + 45 * 0.01 * std::pow(0.9, 8))), 1e-14);
}

TEST(IncompleteGamma, MatchesClosedForms) {
  for (double x : {0.01, 0.5, 1.0, 3.0, 10.0, 40.0}) {
    EXPECT_NEAR(UpperIncompleteGammaQ(1, x), std::exp(-x), 1e-14 * std::exp(-x)) << x;
    EXPECT_NEAR(UpperIncompleteGammaQ(0.5, x), std::erfc(std::sqrt(x)), 1e-13 * std::erfc(std::sqrt(x))) << x;
    const double q3 = std::exp(-x) * (1 + x + x * x / 2);
    EXPECT_NEAR(UpperIncompleteGammaQ(3, x), q3, 1e-13 * q3) << x;
  }
  EXPECT_EQ(UpperIncompleteGammaQ(2, 0), 1.0);
  // The chi-square test's p-value: 3.841458820694124 is the 5 % point of 1 degree of freedom.
  const auto chi = ChiSquareTest({60, 40}, {0.5, 0.5});  // (10^2 + 10^2) / 50 = 4
  EXPECT_DOUBLE_EQ(chi.statistic, 4.0);
  EXPECT_NEAR(chi.pValue, std::erfc(std::sqrt(2.0)), 1e-14);
}

}  // namespace
}  // namespace tqln::stats
