#include "tools/tqln7316/analysis/RegionLight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {
namespace {

using SectorCounts = std::array<int, kRegionSectors>;

// The sector of every azimuth draw of one grid row at an incidence, as runs
// of consecutive draws in the same sector: an ordered row turns through each
// sector once, so a handful of runs stand for its 32,767 draws. Draws whose
// azimuth is not a number lie in no sector (-1); the sampler restarts on them.
class RowSectors {
 public:
  RowSectors(const float (&row)[kAzimuthColumnCount], const Incidence& incidence) {
    total_.fill(0);
    for (int j = 1; j <= kDrawValues; ++j) {
      const double phi = AzimuthOfDraw(row, j);
      const int sector = std::isfinite(phi) ? RegionSectorOf(RegionAzimuthOfTableAzimuth(phi, incidence)) : -1;
      if (sector >= 0) ++total_[static_cast<std::size_t>(sector)];
      if (start_.empty() || sector != sector_.back()) {
        start_.push_back(j);
        sector_.push_back(static_cast<signed char>(sector));
      }
    }
  }
  const SectorCounts& Total() const { return total_; }
  // Adds the draws first..last of each sector to `counts`.
  void CountIn(int first, int last, SectorCounts& counts) const {
    // The run that holds `first`, then the runs up to `last`.
    auto i = static_cast<std::size_t>(std::upper_bound(start_.begin(), start_.end(), first) - start_.begin()) - 1;
    for (; i < start_.size() && start_[i] <= last; ++i) {
      if (sector_[i] < 0) continue;
      const int runEnd = i + 1 < start_.size() ? start_[i + 1] - 1 : kDrawValues;
      counts[static_cast<std::size_t>(sector_[i])] += std::min(runEnd, last) - std::max(start_[i], first) + 1;
    }
  }

 private:
  std::vector<int> start_;
  std::vector<signed char> sector_;
  SectorCounts total_{};
};

}  // namespace

int RegionRings::RingOf(double angleDeg) const {
  // The inner edges of the rings after the first; beyond the last edge
  // counts in the last ring.
  const auto inner = std::upper_bound(edges.begin() + 1, edges.end() - 1, angleDeg);
  return static_cast<int>(inner - (edges.begin() + 1));
}

double RegionAzimuthOf(const FrameAxes& axes, const Direction& d) {
  double a = 0, b = 0;
  TransverseParts(axes, d, a, b);
  return OnTurn(std::atan2(b, a) * kDegreesPerRadian);
}

double RegionAzimuthOfTableAzimuth(double phiDeg, const Incidence& incidence) {
  const double phi = phiDeg * kRadiansPerDegree;
  return OnTurn(std::atan2(std::sin(phi) * incidence.sm, -(std::cos(phi) * incidence.sl)) * kDegreesPerRadian);
}

int RegionSectorOf(double regionAzimuthDeg) {
  return std::clamp(static_cast<int>(regionAzimuthDeg / kRegionSectorDeg), 0, kRegionSectors - 1);
}

std::vector<double> TableRegionLight(const ScatterTable& table, const DrawGeometry& geometry, const RegionRings& rings) {
  std::vector<double> light(static_cast<std::size_t>(rings.RegionCount()), 0.0);
  std::vector<std::optional<RowSectors>> rows(kAzimuthRowCount);
  const DrawnDistribution polar = DrawnPolarAngles(table.polar);
  double accepted = 0;
  for (std::size_t i = 0; i < polar.values.size(); ++i) {
    const double theta = polar.values[i];
    const int row = AzimuthRowFor(theta);
    auto& sectors = rows[static_cast<std::size_t>(row)];
    if (!sectors) sectors.emplace(table.azimuth[row], geometry.incidence);
    // The draws the side test keeps: all of each sector but its refused runs.
    const DrawFates fates = JudgeAzimuthDraws(theta, table.azimuth[row], geometry.incidence, geometry.ray);
    if (fates.accepted == 0) continue;
    SectorCounts refused{};
    for (const DrawRun& run : fates.refused) sectors->CountIn(run.first, run.last, refused);
    const ObservedScatter observed = ObservedAngle(theta);
    const int ring = rings.RingOf(observed.angle);
    for (int s = 0; s < kRegionSectors; ++s) {
      const int kept = sectors->Total()[static_cast<std::size_t>(s)] - refused[static_cast<std::size_t>(s)];
      if (kept <= 0) continue;
      // A candidate whose sine is negative points half a turn round.
      const int sector = observed.turned ? (s + kRegionSectors / 2) % kRegionSectors : s;
      const double w = polar.weights[i] * kept;
      light[static_cast<std::size_t>(ring * kRegionSectors + sector)] += w;
      accepted += w;
    }
  }
  if (accepted > 0) {
    for (double& v : light) v /= accepted;
  }
  return light;
}

std::vector<double> BlendedRegionLight(const std::vector<WeightedTable>& tables, const DrawGeometry& geometry,
                                       const RegionRings& rings) {
  std::vector<std::vector<double>> each(tables.size());
  ForEachOnThreads(tables.size(), static_cast<unsigned>(tables.size()),
                   [&](std::size_t i) { each[i] = TableRegionLight(tables[i].table, geometry, rings); });
  std::vector<double> light(static_cast<std::size_t>(rings.RegionCount()), 0.0);
  double weights = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    double held = 0;
    for (const double v : each[i]) held += v;
    // A table the side test keeps nothing of refuses its calls: the light
    // comes from the others.
    if (!(held > 0)) continue;
    weights += tables[i].weight;
    for (std::size_t r = 0; r < light.size(); ++r) light[r] += tables[i].weight * each[i][r];
  }
  if (weights > 0) {
    for (double& v : light) v /= weights;
  }
  return light;
}

}  // namespace tqln::tool
