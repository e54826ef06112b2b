// Exact probabilities of events of one unit draw. A unit draw that is never
// 0 is u = k / 32767 for one of the generator's 32767 non-zero values k, each
// equally likely; frequency tests compare with these rather than with the
// continuous probabilities, which differ from them by up to 1/32767.
#pragma once

#include <cstddef>
#include <vector>

namespace tqln::test {

constexpr int kNonZeroDraws = 32767;

// How often `cell(u)` gives each of the cells 0 .. cells - 1.
template <class Cell>
std::vector<double> DrawProbabilities(int cells, Cell cell) {
  std::vector<int> counts(static_cast<std::size_t>(cells), 0);
  for (int k = 1; k <= kNonZeroDraws; ++k) ++counts[static_cast<std::size_t>(cell(k / 32767.0))];
  std::vector<double> p;
  for (const int count : counts) p.push_back(count / double(kNonZeroDraws));
  return p;
}

// The probability that u < x, as the table choice's strict comparisons need.
inline double ProbabilityDrawBelow(double x) {
  return DrawProbabilities(2, [x](double u) { return x > u ? 1 : 0; })[1];
}

}  // namespace tqln::test
