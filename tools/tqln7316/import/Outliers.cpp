#include "tools/tqln7316/import/Outliers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {

const char* const kOutlierSkipReason = "an outlier, over 1000 times its nearest samples (--drop-outliers)";

namespace {

// The samples' directions in cubic cells, for the nearest neighbours of each.
class DirectionCells {
 public:
  explicit DirectionCells(const std::vector<Direction>& points) : points_(points) {
    // Cells that would hold a few samples each were the samples spread
    // evenly over the two largest extents of their bounding box; clustered
    // data only change how many cells a search visits.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const Direction& d : points) {
      const double c[3] = {d.x, d.y, d.z};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
    double extent[3] = {0, 0, 0};
    for (int k = 0; k < 3 && !points.empty(); ++k) extent[k] = hi[k] - lo[k];
    std::sort(extent, extent + 3);
    const double area = std::max(extent[2] * extent[1], extent[2] * 1e-3);
    size_ = std::clamp(std::sqrt(area * kOutlierNeighbours / static_cast<double>(std::max<std::size_t>(points.size(), 1))),
                       1e-6, 2.0);
    for (std::size_t i = 0; i < points.size(); ++i) cells_[Key(Cell(points[i].x), Cell(points[i].y), Cell(points[i].z))].push_back(i);
  }

  // The largest value among the kOutlierNeighbours samples nearest to
  // sample i (fewer when there are fewer), or -1 when it has none.
  double LargestNeighbour(std::size_t i, const std::vector<double>& values) const {
    const Direction& p = points_[i];
    const int cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
    std::vector<std::pair<double, std::size_t>> found;  // squared chord distance, index
    bool enough = false;
    for (int ring = 0; ring <= kRings && !enough; ++ring) {
      for (int dx = -ring; dx <= ring; ++dx) {
        for (int dy = -ring; dy <= ring; ++dy) {
          for (int dz = -ring; dz <= ring; ++dz) {
            if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) != ring) continue;
            const auto it = cells_.find(Key(cx + dx, cy + dy, cz + dz));
            if (it == cells_.end()) continue;
            for (std::size_t j : it->second) Add(i, j, found);
          }
        }
      }
      // Every sample not yet seen lies at least `ring` cells away.
      if (found.size() >= static_cast<std::size_t>(kOutlierNeighbours)) {
        std::nth_element(found.begin(), found.begin() + (kOutlierNeighbours - 1), found.end());
        const double reach = ring * size_;
        enough = found[kOutlierNeighbours - 1].first <= reach * reach;
      }
    }
    // A sample far from the rest: its neighbours from all the samples.
    if (!enough) {
      found.clear();
      for (std::size_t j = 0; j < points_.size(); ++j) Add(i, j, found);
    }
    const std::size_t n = std::min(found.size(), static_cast<std::size_t>(kOutlierNeighbours));
    if (n == 0) return -1;
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n - 1), found.end());
    double largest = 0;
    for (std::size_t k = 0; k < n; ++k) largest = std::max(largest, values[found[k].second]);
    return largest;
  }

 private:
  // Rings of cells searched before all the samples are.
  static constexpr int kRings = 3;

  void Add(std::size_t i, std::size_t j, std::vector<std::pair<double, std::size_t>>& found) const {
    if (j == i) return;
    const Direction& p = points_[i];
    const double ex = points_[j].x - p.x, ey = points_[j].y - p.y, ez = points_[j].z - p.z;
    found.emplace_back(ex * ex + ey * ey + ez * ez, j);
  }
  int Cell(double v) const { return static_cast<int>(std::floor((v + 1) / size_)); }
  static std::int64_t Key(int x, int y, int z) {
    return (static_cast<std::int64_t>(x) * 1048576 + y) * 1048576 + z;
  }

  const std::vector<Direction>& points_;
  double size_ = 1;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

// Whether the sample lies where the specular peak may rise steeply: about
// the specular and the straight-through directions, and about their mirrors
// at phi_i, where a file that gives phi_i toward the detector has its peak
// (which the azimuth check, not this one, must name).
bool NearPeak(const MeasuredIncidence& m, const Direction& d) {
  for (const double phi : {m.phiI + 180, m.phiI}) {
    if (AngleBetween(d, SampleDirection(m.thetaI, phi)) < kOutlierPeakZoneDeg ||
        AngleBetween(d, SampleDirection(180 - m.thetaI, phi)) < kOutlierPeakZoneDeg) {
      return true;
    }
  }
  return false;
}

// The flags of one incidence's outliers.
std::vector<bool> FindOutliers(const MeasuredIncidence& m) {
  std::vector<Direction> points;
  std::vector<double> values;
  points.reserve(m.samples.size());
  values.reserve(m.samples.size());
  for (const ScatterSample& s : m.samples) {
    points.push_back(SampleDirection(s.thetaS, s.phiS));
    values.push_back(s.bsdf);
  }
  std::vector<bool> outlier(m.samples.size(), false);
  const DirectionCells cells(points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (NearPeak(m, points[i])) continue;
    const double largest = cells.LargestNeighbour(i, values);
    // A sample alone has no neighbour to stand above.
    if (largest > 0 && values[i] > kOutlierRatio * largest) outlier[i] = true;
  }
  return outlier;
}

}  // namespace

OutlierCount RefuseOrDropOutliers(std::vector<MeasuredIncidence>& measured, bool drop) {
  OutlierCount found;
  for (MeasuredIncidence& m : measured) {
    const std::vector<bool> outlier = FindOutliers(m);
    long long here = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
      if (!outlier[i]) {
        // Without `drop` any outlier is refused below, so the samples are
        // only compacted when they are to be dropped.
        if (drop) m.samples[kept] = m.samples[i];
        ++kept;
        continue;
      }
      if (found.count == 0) {
        const ScatterSample& s = m.samples[i];
        found = OutlierCount{0, m.file, s.line, s.thetaS, s.phiS, s.bsdf};
      }
      ++found.count;
      ++here;
    }
    if (drop && here > 0) {
      m.samples.resize(kept);
      m.skipped[kOutlierSkipReason] += here;
    }
  }
  if (found.count > 0 && !drop) {
    throw InputError(found.file, found.line,
                     fmt::format("the BSDF {:.4g} /sr at theta_s {:g}, phi_s {:g} is over {:g} times the largest of "
                                 "its {} nearest samples: an outlier ({} in all); correct the file, or give "
                                 "--drop-outliers to leave such samples out",
                                 found.bsdf, found.thetaS, found.phiS, kOutlierRatio, kOutlierNeighbours,
                                 Grouped(found.count)));
  }
  return found;
}

std::string DescribeDropped(const OutlierCount& dropped) {
  if (dropped.count == 0) return "";
  return fmt::format("Dropped {} (--drop-outliers), the first {}:{} at theta_s {:g}, phi_s {:g} (BSDF {:.4g} /sr).",
                     Count(dropped.count, "outlier", "outliers"), dropped.file, dropped.line, dropped.thetaS,
                     dropped.phiS, dropped.bsdf);
}

}  // namespace tqln::tool
