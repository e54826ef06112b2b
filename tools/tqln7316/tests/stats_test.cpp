// The Kolmogorov-Smirnov pieces that trace prints its bound with, against
// tabulated values of the Kolmogorov distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "stats/Statistics.h"

namespace tqln::stats {
namespace {

TEST(Kolmogorov, TailAndQuantileMatchTabulatedValues) {
  struct Case {
    double lambda, tail;
  };
  // P(sqrt(N) D > lambda) for large N.
  for (const Case c : {Case{0.5, 0.963945}, Case{1.0, 0.269999}, Case{1.3581, 0.050000}, Case{1.6276, 0.010000},
                       Case{1.9495, 0.001000}}) {
    EXPECT_NEAR(KolmogorovTail(c.lambda), c.tail, 2e-5) << c.lambda;
    EXPECT_NEAR(KolmogorovQuantile(c.tail), c.lambda, 2e-3) << c.tail;
  }
  EXPECT_EQ(KolmogorovTail(0), 1.0);
}

TEST(Kolmogorov, DistanceOfASampleFromItsOwnAndAnotherDistribution) {
  // Hand-worked: the sample {0.5} against the uniform CDF deviates by 0.5.
  const auto one = KolmogorovSmirnovTest({0.5}, [](double x) { return x; });
  EXPECT_DOUBLE_EQ(one.distance, 0.5);

  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<double> sample(100000);
  for (double& x : sample) x = uniform(generator);
  std::sort(sample.begin(), sample.end());
  const auto same = KolmogorovSmirnovTest(sample, [](double x) { return x; });
  EXPECT_TRUE(same.Passes()) << same.distance;
  EXPECT_NEAR(same.typical, 0.8687 / std::sqrt(100000.0), 1e-6);
  // x^1.05 is a different distribution by about 0.018 at this N.
  const auto other = KolmogorovSmirnovTest(sample, [](double x) { return std::pow(x, 1.05); });
  EXPECT_FALSE(other.Passes()) << other.distance;
}

}  // namespace
}  // namespace tqln::stats
