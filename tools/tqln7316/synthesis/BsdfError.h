// The BSDF the plug-in gives against its source's (a model, a measurement),
// region by region, as an engineer reads it: rings about the passed ray
// bounded by the source's own 10, 25, 50, 75, 90 and 99 % scatter angles
// and the rest of the half-space, each cut into eight 45-degree sectors of
// azimuth (RegionLight.h). Both sides are known exactly: the tables' light
// from their entries, the source's integrated over its intensity as the
// table builder integrates it. In a region the ratio of the light shares is
// the ratio of the BSDFs, the plug-in's over the source's, when the host's
// scatter fraction is the source's total integrated scatter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scatter/Incidence.h"
#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/analysis/RegionLight.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/tracing/Trace.h"

namespace tqln::tool {

// The shares of the source's light within the rings' outer edges; the last
// ring takes the rest of the half-space.
constexpr std::array<double, 6> kRingQuantiles = {0.10, 0.25, 0.50, 0.75, 0.90, 0.99};
constexpr int kBsdfRings = static_cast<int>(kRingQuantiles.size()) + 1;
// A region is judged when it holds at least this share of the light, the
// source's or the tables': below it a ratio says little of what a detector
// sees.
constexpr double kRegionLeast = 0.01;
// Without a tolerance asked for, a region off by more than this is warned of.
constexpr double kBsdfWarning = 0.10;
// From this scatter angle on every ray takes its azimuth from row 50.
constexpr double kRow50From = kLastAzimuthRow;

// Where a region lies when the format is what limits it there: beyond 50
// degrees, where one azimuth row serves every angle, or in the last
// percent, which the plug-in spreads evenly from entry 99 to entry 100.
enum class FormatLimit { kNone, kOneAzimuthRow, kLastPercent };

struct BsdfRegion {
  int ring = 0, sector = 0;
  double innerDeg = 0, outerDeg = 0;        // the ring's scatter angles
  double sourceShare = 0, tablesShare = 0;  // of all the light of each
  double ratio = 1;                         // tables over source; infinite where only the tables put light
  FormatLimit limit = FormatLimit::kNone;
  bool Judged() const { return sourceShare >= kRegionLeast || tablesShare >= kRegionLeast; }
  double Error() const;  // |ratio - 1|
  double FromDeg() const { return sector * kRegionSectorDeg; }
  double ToDeg() const { return (sector + 1) * kRegionSectorDeg; }
};

struct BsdfError {
  RegionRings rings;
  std::vector<BsdfRegion> regions;  // ring by ring, sector by sector
  // The light-weighted mean of |ratio - 1|: the sum over the regions of
  // |tables' share - source's share|, which counts too the light the tables
  // put where the source has none.
  double meanError = 0;
  int worst = -1;  // the judged region farthest off; -1 when none is judged
  const BsdfRegion* Worst() const { return worst < 0 ? nullptr : &regions[static_cast<std::size_t>(worst)]; }
  // The worst region's error, 0 when none is judged.
  double WorstError() const { return worst < 0 ? 0.0 : Worst()->Error(); }
  // Whether a judged region is off by more than `tolerance` (a share, 0.02 for 2 %).
  bool Beyond(double tolerance) const { return WorstError() > tolerance; }
};

// The source's side: its rings and its light in each region.
struct SourceRegions {
  RegionRings rings;
  std::vector<double> share;            // per region, of the whole half-space's light
  std::array<double, kBsdfRings> beyond50{};  // share of each ring's light at 50 degrees or more
};

// The rings of a source whose scatter angle over the whole half-space is
// `hemisphere`.
RegionRings SourceRings(const CumulativeDistribution& hemisphere);

// `hemisphere` is the source's scatter angle over the whole half-space
// (HemisphereScatterAngles); `incidence` mirrors the model's first-quadrant
// azimuths into the quadrant traced.
SourceRegions SourceRegionLight(const NodeModel& model, const CumulativeDistribution& hemisphere,
                                const Incidence& incidence);

// The two sides region by region; `tables` as TableRegionLight gives them.
BsdfError CompareRegions(const SourceRegions& source, const std::vector<double>& tables);

// A node's table against the model it was built from, at the node.
BsdfError NodeBsdfError(const NodeModel& model, const CumulativeDistribution& hemisphere, const ScatterTable& table,
                        int number);

// The source's light in the regions at what `view` shows: the incidence of
// IncidenceView's blend, or the node of the highlighted table of a NodeView.
SourceRegions ViewSourceRegions(const ModelParameters& parameters, const ShowView& view);

// What calls at that incidence get from a set (the tables the view's
// weights name, or the highlighted one) against `source`.
BsdfError TablesBsdfError(const SourceRegions& source, const ShowView& view, const ScatterTableSet& set);

// The two together.
BsdfError ViewBsdfError(const ModelParameters& parameters, const ShowView& view, const ScatterTableSet& set);

// Accepted rays counted by region, from their directions alone: the angle
// from the passed ray k and the region azimuth about it. One worker's.
class RegionTally : public RaySink {
 public:
  RegionTally(const double (&k)[3], const RegionRings& rings);
  void Add(long long index, const RayRecord& ray) override;
  // Adds this worker's counts, region by region, to `counts`.
  void AddTo(std::vector<std::uint64_t>& counts) const;

 private:
  FrameAxes axes_;
  RegionRings rings_;
  std::vector<std::uint64_t> counts_;
};

// The shares of counted rays, region by region (all 0 for no rays).
std::vector<double> SharesOf(const std::vector<std::uint64_t>& counts);

}  // namespace tqln::tool
