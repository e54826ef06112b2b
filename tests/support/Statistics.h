// The statistical harness of the sampler tests: Pearson's chi-square test of
// observed counts against expected probabilities. A test fails when the
// p-value falls below kSignificance, which a correct sampler does once in a
// million runs; the seeds are fixed, so a passing test stays passing. The
// code lives in stats/, shared with the companion tool.
#pragma once

#include "stats/Statistics.h"

namespace tqln::test {

using stats::ChiSquareResult;
using stats::ChiSquareTest;
using stats::kSignificance;
using stats::UpperIncompleteGammaQ;

}  // namespace tqln::test
