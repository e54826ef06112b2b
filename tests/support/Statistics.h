// The statistical harness of the sampler tests: Pearson's chi-square test of
// observed counts against expected probabilities. A test fails when the
// p-value falls below kSignificance, which a correct sampler does once in a
// million runs; the seeds are fixed, so a passing test stays passing.
#pragma once

#include <string>
#include <vector>

namespace tqln::test {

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

}  // namespace tqln::test
