// The traced rays against the scatter model the tables were built from, not
// only against the tables: how far the set, and the plug-in through it, lie
// from the physics at this incidence. A report beside the verdict; the
// verdict itself is about the plug-in and its tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"

namespace tqln::tool {

// The accepted rays of 50 degrees and more, by 10-degree band of scatter
// angle and 0.1-degree bin of azimuth: row 50 serves all of them alike,
// and trace --model compares each band with the model's azimuths.
constexpr double kWideFrom = 50.0, kWideBand = 10.0;
constexpr int kWideBands = 13;  // up to 180 degrees
constexpr int kWideBins = 3600;
struct WideAzimuthCounts {
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(kWideBands * kWideBins, 0);  // band-major
};

// One worker's counts of them.
class WideAzimuthTally : public RaySink {
 public:
  explicit WideAzimuthTally(const DirectionFrame& frame) : frame_(frame), counts_(kWideBands * kWideBins, 0) {}
  void Add(long long index, const RayRecord& ray) override;
  void AddTo(WideAzimuthCounts& counts) const;

 private:
  const DirectionFrame& frame_;
  std::vector<std::uint32_t> counts_;
};

// The accepted rays' azimuths in a band of scatter angle against the
// model's: the Kolmogorov-Smirnov distance at the bins' edges (a lower bound
// that misses at most a bin's share), and what a draw of as many rays from
// the model stays below but once in a million. The tables' own distance
// where the tables give the band exactly (below 50 degrees), else NaN.
struct AzimuthBandComparison {
  double lo = 0, hi = 0;  // scatter angles, degrees
  std::uint64_t rays = 0;
  double raysDistance = 0, bound = 0;
  double tablesDistance = NAN;
  bool Beyond() const { return raysDistance > bound; }
};

// Where the azimuths depart from the model's beyond the spread of the rays'
// number: nowhere; from 50 degrees on only, in bands, while pooled over
// them they hold (the format's: one row serves every angle there); or below
// 50 degrees, where the tables hold each degree's own azimuths.
enum class AzimuthDeparture { kNone, kFormat, kBelow50 };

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
  // The azimuth: in the 1-degree bands below 50 degrees that hold at least
  // kMinRaysPerTest rays, the one farthest beyond its bound (or nearest to
  // it); in the 10-degree bands from 50 degrees on, each that holds as many;
  // and every ray from 50 degrees on, pooled.
  AzimuthBandComparison worstBelow50{};
  int bandsBelow50 = 0;
  std::vector<AzimuthBandComparison> wideBands{};
  AzimuthBandComparison pooledFrom50{};
  AzimuthDeparture departure = AzimuthDeparture::kNone;
  // The model's BSDF at the incidence, averaged around rings of
  // |beta - beta0| as the tables' is, for the picture.
  std::vector<BsdfPoint> bsdf{};
  double Cdf(double angle) const { return source.Cdf(angle); }
};

// `options` resolved; the incidence in degrees as traced; `wide` the rays
// from 50 degrees on, or null to leave their bands out.
SourceComparison CompareWithSource(const ModelOptions& options, double thetaDeg, double phiDeg,
                                   const DirectionExpectation& expectation, const TraceTallies& tallies,
                                   const WideAzimuthCounts* wide = nullptr);

}  // namespace tqln::tool
