// The traced rays against the scatter model the tables were built from, not
// only against the tables: how far the set, and the plug-in through it, lie
// from the physics at this incidence. A report beside the verdict; the
// verdict itself is about the plug-in and its tables.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/analysis/TraceStatistics.h"

namespace tqln::tool {

struct SourceComparison {
  std::string model;
  CumulativeDistribution source;  // the model's scatter angle at the incidence, over the half-space
  // Kolmogorov-Smirnov distances from the model's scatter angle: of the
  // tables' exact distribution, and of the accepted rays (taken where the
  // angle bins meet, so a lower bound that misses at most one bin's mass).
  double tablesDistance = 0, raysDistance = 0;
  double tablesMeanRatio = 1, tablesRmsRatio = 1;  // tables' mean and rms angle / the model's
  double raysMeanRatio = 1, raysRmsRatio = 1;      // the rays' / the model's
  std::uint64_t rays = 0;
  double Cdf(double angle) const { return source.Cdf(angle); }
};

// `options` resolved; the incidence in degrees as traced.
SourceComparison CompareWithSource(const ModelOptions& options, double thetaDeg, double phiDeg,
                                   const DirectionExpectation& expectation, const TraceTallies& tallies);

}  // namespace tqln::tool
