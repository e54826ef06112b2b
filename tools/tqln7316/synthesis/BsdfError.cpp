#include "tools/tqln7316/synthesis/BsdfError.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/ScatterCall.h"
#include "scatter/ChooseScatterTable.h"
#include "tables/TableNumber.h"

namespace tqln::tool {
namespace {

// The sectors of table azimuth phi, [45 j, 45 (j + 1)), map one to one onto
// the region sectors: the mirror of a quadrant turns the azimuth by a
// multiple of 90 degrees or reflects it about an axis, whose sector edges
// stay sector edges. Each is known by its middle.
int SectorOfTableSector(int j, const Incidence& incidence) {
  return RegionSectorOf(RegionAzimuthOfTableAzimuth((j + 0.5) * kRegionSectorDeg, incidence));
}

// The share of each sector of table azimuth in the scatter of the ring
// [lo, hi): even for a model that is the same at every azimuth of a ring
// lying whole above the surface, otherwise from the builder's own azimuth
// integral of the ring.
std::array<double, kRegionSectors> SectorShares(const NodeModel& model, double lo, double hi) {
  std::array<double, kRegionSectors> shares;
  shares.fill(1.0 / kRegionSectors);
  if (model.isotropic && ArcAboveSurface(model, hi).full) return shares;
  const CumulativeDistribution azimuths = AzimuthDistribution(model, lo, hi);
  // A ring whose intensity underflows holds nothing to split: any split of
  // nothing is nothing.
  if (!(azimuths.Total() > 0)) return shares;
  for (int j = 0; j < kRegionSectors; ++j) {
    shares[static_cast<std::size_t>(j)] = azimuths.Cdf((j + 1) * kRegionSectorDeg) - azimuths.Cdf(j * kRegionSectorDeg);
  }
  return shares;
}

}  // namespace

double BsdfRegion::Error() const { return std::fabs(ratio - 1); }

RegionRings SourceRings(const CumulativeDistribution& hemisphere) {
  RegionRings rings;
  rings.edges.push_back(hemisphere.Lowest());
  for (const double q : kRingQuantiles) rings.edges.push_back(hemisphere.Quantile(q));
  rings.edges.push_back(hemisphere.Highest());
  return rings;
}

SourceRegions SourceRegionLight(const NodeModel& model, const CumulativeDistribution& hemisphere,
                                const Incidence& incidence) {
  SourceRegions source;
  source.rings = SourceRings(hemisphere);
  // Ring r holds the shares from fraction[r] to fraction[r + 1] of the light.
  std::array<double, kBsdfRings + 1> fraction{};
  for (std::size_t i = 0; i < kRingQuantiles.size(); ++i) fraction[i + 1] = kRingQuantiles[i];
  fraction[kBsdfRings] = 1;
  source.share.assign(static_cast<std::size_t>(source.rings.RegionCount()), 0.0);
  const double from50 = hemisphere.Cdf(kRow50From);
  for (int r = 0; r < kBsdfRings; ++r) {
    const double lo = source.rings.edges[static_cast<std::size_t>(r)];
    const double hi = source.rings.edges[static_cast<std::size_t>(r) + 1];
    const double ringShare = fraction[static_cast<std::size_t>(r) + 1] - fraction[static_cast<std::size_t>(r)];
    const double beyond = fraction[static_cast<std::size_t>(r) + 1] - std::max(fraction[static_cast<std::size_t>(r)], from50);
    source.beyond50[static_cast<std::size_t>(r)] = std::max(0.0, beyond) / ringShare;
    // Quantiles that coincide (a source with no light between them) leave
    // a ring of no width, and no light, between them.
    if (!(hi > lo)) continue;
    const std::array<double, kRegionSectors> shares = SectorShares(model, lo, hi);
    for (int j = 0; j < kRegionSectors; ++j) {
      const int s = SectorOfTableSector(j, incidence);
      source.share[static_cast<std::size_t>(r * kRegionSectors + s)] = ringShare * shares[static_cast<std::size_t>(j)];
    }
  }
  return source;
}

BsdfError CompareRegions(const SourceRegions& source, const std::vector<double>& tables) {
  BsdfError error;
  error.rings = source.rings;
  const int rings = source.rings.Count();
  for (int r = 0; r < rings; ++r) {
    // Half of the ring's light or more at 50 degrees or more: the one row
    // that serves them all gives its azimuths.
    const FormatLimit limit = r == rings - 1 ? FormatLimit::kLastPercent
                              : source.beyond50[static_cast<std::size_t>(r)] >= 0.5 ? FormatLimit::kOneAzimuthRow
                                                                                    : FormatLimit::kNone;
    for (int s = 0; s < kRegionSectors; ++s) {
      const auto i = static_cast<std::size_t>(r * kRegionSectors + s);
      BsdfRegion region;
      region.ring = r;
      region.sector = s;
      region.innerDeg = source.rings.edges[static_cast<std::size_t>(r)];
      region.outerDeg = source.rings.edges[static_cast<std::size_t>(r) + 1];
      region.sourceShare = source.share[i];
      region.tablesShare = tables[i];
      // Light where the source has none is infinitely too much; none where
      // neither has any is as the source has it.
      if (region.sourceShare > 0) region.ratio = region.tablesShare / region.sourceShare;
      else region.ratio = region.tablesShare > 0 ? std::numeric_limits<double>::infinity() : 1.0;
      region.limit = limit;
      error.meanError += std::fabs(region.tablesShare - region.sourceShare);
      if (region.Judged() && (error.worst < 0 || region.Error() > error.regions[static_cast<std::size_t>(error.worst)].Error())) {
        error.worst = static_cast<int>(error.regions.size());
      }
      error.regions.push_back(region);
    }
  }
  return error;
}

BsdfError NodeBsdfError(const NodeModel& model, const CumulativeDistribution& hemisphere, const ScatterTable& table,
                        int number) {
  const DrawGeometry geometry = NodeGeometry(number, 1.0);
  const SourceRegions source = SourceRegionLight(model, hemisphere, geometry.incidence);
  return CompareRegions(source, TableRegionLight(table, geometry, source.rings));
}

namespace {

// The tables of a view that are judged, and where they are drawn: an
// incidence's neighbours with their weights, or a polar node's highlighted
// table at its node (each of the seven is drawn at its own).
std::vector<WeightedTable> JudgedTables(const ShowView& view, const ScatterTableSet& set, const DrawGeometry*& geometry) {
  std::vector<WeightedTable> tables;
  for (const ShownTable& t : view.tables) {
    if (!view.blend && t.number != view.highlighted) continue;
    tables.push_back(WeightedTable{TableAt(set, TablePosition(t.number)), t.weight});
    geometry = &t.geometry;
  }
  return tables;
}

}  // namespace

SourceRegions ViewSourceRegions(const ModelParameters& parameters, const ShowView& view) {
  const double theta = view.blend ? view.thetaDeg : NodePolarAngle(view.highlighted);
  const double phi = view.blend ? view.phiDeg : NodeAzimuthAngle(view.highlighted);
  const ShownTable& shown = *std::find_if(view.tables.begin(), view.tables.end(), [&](const ShownTable& t) {
    return view.blend || t.number == view.highlighted;
  });
  const NodeModel model = FoldedModelAt(parameters, theta, phi);
  return SourceRegionLight(model, HemisphereScatterAngles(model), shown.geometry.incidence);
}

BsdfError TablesBsdfError(const SourceRegions& source, const ShowView& view, const ScatterTableSet& set) {
  const DrawGeometry* geometry = nullptr;
  const std::vector<WeightedTable> tables = JudgedTables(view, set, geometry);
  return CompareRegions(source, BlendedRegionLight(tables, *geometry, source.rings));
}

BsdfError ViewBsdfError(const ModelParameters& parameters, const ShowView& view, const ScatterTableSet& set) {
  return TablesBsdfError(ViewSourceRegions(parameters, view), view, set);
}

RegionTally::RegionTally(const double (&k)[3], const RegionRings& rings)
    : axes_(AxesOf(MakeRayFrame(k[0], k[1], k[2], 0, 0, 1))),
      rings_(rings),
      counts_(static_cast<std::size_t>(rings.RegionCount()), 0) {}

void RegionTally::Add(long long, const RayRecord& ray) {
  // The rays the trace's own tallies count: accepted, from a table, finite.
  if (ray.result != kCallSucceeded || ray.table == kNoTable) return;
  const Direction d{ray.direction[0], ray.direction[1], ray.direction[2]};
  if (!(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z))) return;
  const int ring = rings_.RingOf(AngleBetween(axes_.k, d));
  const int sector = RegionSectorOf(RegionAzimuthOf(axes_, d));
  ++counts_[static_cast<std::size_t>(ring * kRegionSectors + sector)];
}

void RegionTally::AddTo(std::vector<std::uint64_t>& counts) const {
  counts.resize(counts_.size(), 0);
  for (std::size_t i = 0; i < counts_.size(); ++i) counts[i] += counts_[i];
}

std::vector<double> SharesOf(const std::vector<std::uint64_t>& counts) {
  std::uint64_t n = 0;
  for (const std::uint64_t c : counts) n += c;
  std::vector<double> shares(counts.size(), 0.0);
  if (n == 0) return shares;
  for (std::size_t i = 0; i < counts.size(); ++i) shares[i] = static_cast<double>(counts[i]) / static_cast<double>(n);
  return shares;
}

}  // namespace tqln::tool
