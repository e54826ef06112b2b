// What trace keeps of its rays, and the verdict on them. Each worker counts
// its rays into bins fixed before the run: the scatter angle per angle the
// tables can give, the azimuth in about 4,096 bins per band of scatter angle
// and in 3,600 bins of 0.1 degrees over all angles, and the tables picked.
// Memory is that of the bins (a few megabytes per worker), whatever the
// number of rays.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/Statistics.h"
#include "tools/tqln7316/tracing/BinCounts.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/tracing/Trace.h"

namespace tqln::tool {

// A square of direction cosines around the incoming ray, for the picture.
struct PictureWindow {
  double x0 = 0, y0 = 0, width = 1;
  int cells = 0;  // per side; 0: no picture
  // The specular point beta0, the incoming ray's (l, m): with a picture the
  // rays are also counted in rings of |beta - beta0|, for its BSDF.
  double bx0 = 0, by0 = 0;
};

struct TraceTallies {
  static TraceTallies For(const DirectionExpectation& expectation);  // all counts 0
  // Calls by the neighbour their choice picked (the expectation's order) and
  // one more for any other number; and how many of them were accepted.
  std::vector<std::uint64_t> picked, accepted;
  std::uint64_t acceptedWithoutTable = 0;  // accepted, though the pick is no table
  std::uint64_t notFinite = 0;             // accepted with a direction that is not finite
  std::vector<std::uint64_t> angleCounts;
  std::array<std::vector<std::uint64_t>, kAzimuthRowCount> bandCounts;
  std::vector<std::uint64_t> pooledCounts;
  std::vector<std::uint64_t> picture;  // cells x cells, row-major from the lowest y
  // With a picture, the accepted rays in the fine rings of |beta - beta0|
  // (BsdfRingOf), and the sum of their distances per ring.
  std::vector<std::uint64_t> ringCounts;
  std::vector<double> ringRhoSums;

  std::uint64_t Binned() const;  // accepted rays counted in the angle bins
  double AngleQuantile(const DirectionExpectation& e, double fraction) const;
  double AngleCdf(const DirectionExpectation& e, double angle) const;
};

// An accepted ray's keys of scatter angle and azimuth, waiting to be
// counted, and its direction, for the angles themselves where a key
// settles no bin.
struct BinnedRay {
  double angleKey, azimuthKey;
  double direction[3];
};

// One worker's counts (a worker traces at most 10^9 rays, within 32 bits).
// Aligned to a cache line, so that the counts written on every ray (the
// picks) share no line with another worker's.
class alignas(64) TallySink final : public RaySink {
 public:
  TallySink(const DirectionExpectation& expectation, const DirectionFrame& frame, const PictureWindow& window);
  void Add(long long index, const RayRecord& ray) override;
  void AddTo(TraceTallies& tallies) const;

 private:
  const DirectionExpectation& e_;
  const DirectionFrame& frame_;
  PictureWindow window_;
  // The neighbours' numbers, in order, and after them a slot for any other
  // number (one of no neighbour, or kNoTable), whose number no pick has.
  static constexpr std::size_t kPickSlots = IncidenceCell{}.neighbours.size() + 1;
  std::array<int, kPickSlots> numbers_{};
  std::size_t neighbours_ = 0;
  // The slot of a number by its last three bits: the corners of a cell are
  // n, n + 1, n + 100 and n + 101, which differ there (100 is 4 modulo 8).
  static constexpr unsigned kLowBits = 7;
  std::array<std::uint8_t, kLowBits + 1> slotOfLowBits_{};
  std::array<std::uint32_t, kPickSlots> picked_{}, accepted_{};
  std::uint32_t acceptedWithoutTable_ = 0, notFinite_ = 0;
  BinCounts angles_, pooled_;
  std::array<BinCounts, kAzimuthRowCount> bands_;
  std::vector<std::uint32_t> picture_;
  std::vector<std::uint32_t> ringCounts_;
  std::vector<double> ringRhoSums_;
  // Accepted rays wait here to be counted into the angle and azimuth bins a
  // batch at a time: the bins' edges and counts are megabytes, and the
  // lookups of a batch fetch their memory together instead of one cold
  // read after another (256 of them, 10 KB: enough misses in flight to
  // cover the memory's latency). AddTo counts the rays still waiting.
  static constexpr std::size_t kBatch = 256;  // at most CountDirections' batch
  std::array<BinnedRay, kBatch> pending_{};
  std::size_t pendingCount_ = 0;
};

// The fewest accepted rays, or rays of a band, that a test is made with: at
// fewer the bound a correct plug-in stays within says little.
constexpr std::uint64_t kMinRaysPerTest = 1000;
// Beyond this share of calls refused by the sampler (the tables' own, known
// exactly) a trace fails: a host gets too few of its rays back to trust the
// surface, and the usual cause is a normal given the wrong way.
constexpr double kMostCallsRefused = 0.5;

struct TestResult {
  std::string name;       // what is compared, for the reader
  std::string key;        // short name for scripts
  std::string method;     // "chi-square", "Kolmogorov-Smirnov" or "binomial"
  std::uint64_t rays = 0;
  double statistic = 0;   // chi-square, KS distance or count
  double expected = 0;    // what the statistic is expected to be, where it says something
  double pValue = 1;
  int band = -1;          // azimuth band, -1 for the tests over all angles
  bool passed = true;
};

struct TraceVerdict {
  bool passed = false;
  std::string headline;              // one sentence
  std::vector<std::string> reasons;  // why it failed, each a sentence
  std::vector<TestResult> tests;
  double familyLevel = stats::kSignificance;  // a correct plug-in fails once in a million runs
  double testLevel = stats::kSignificance;    // each test's share of it (Bonferroni)
  int bandsTested = 0, bandsSkipped = 0;
  // The scatter-angle test's reference figures at its number of rays: the
  // distance a correct plug-in stays below half the time, and at its level.
  double angleTypical = 0, angleBound = 0;
  // Said, and the run failed, when the tables make the sampler refuse most
  // calls (more than kMostCallsRefused of them), whatever the tests say.
  std::string servedBadly;
  bool assumesIndependentSeeds = true;
  std::string seedsNote;             // said when the seeds are sequential
};

TraceVerdict JudgeTrace(const DirectionExpectation& expectation, const TraceTallies& tallies, const TraceCounts& counts,
                        SeedMode seeds);

}  // namespace tqln::tool
