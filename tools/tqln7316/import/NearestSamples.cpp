#include "tools/tqln7316/import/NearestSamples.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {

NearestSamples::NearestSamples(const std::vector<Direction>& points, int neighbours) : points_(points) {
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
  size_ = std::clamp(std::sqrt(area * neighbours / static_cast<double>(std::max<std::size_t>(points.size(), 1))), 1e-6, 2.0);
  for (std::size_t i = 0; i < points.size(); ++i) cells_[Key(Cell(points[i].x), Cell(points[i].y), Cell(points[i].z))].push_back(i);
}

std::vector<std::size_t> NearestSamples::Nearest(std::size_t i, int count) const {
  const Direction& p = points_[i];
  const int cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
  const std::size_t wanted = static_cast<std::size_t>(count);
  std::vector<std::pair<double, std::size_t>> found;  // squared chord distance, index
  bool enough = false;
  for (int ring = 0; ring <= kRings && !enough && wanted > 0; ++ring) {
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
    if (found.size() >= wanted) {
      std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(wanted - 1), found.end());
      const double reach = ring * size_;
      enough = found[wanted - 1].first <= reach * reach;
    }
  }
  // A sample far from the rest: its neighbours from all the samples.
  if (!enough) {
    found.clear();
    for (std::size_t j = 0; j < points_.size(); ++j) Add(i, j, found);
  }
  const std::size_t n = std::min(found.size(), wanted);
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end());
  std::vector<std::size_t> nearest;
  nearest.reserve(n);
  for (std::size_t k = 0; k < n; ++k) nearest.push_back(found[k].second);
  return nearest;
}

void NearestSamples::Add(std::size_t i, std::size_t j, std::vector<std::pair<double, std::size_t>>& found) const {
  if (j == i) return;
  const Direction& p = points_[i];
  const double ex = points_[j].x - p.x, ey = points_[j].y - p.y, ez = points_[j].z - p.z;
  found.emplace_back(ex * ex + ey * ey + ez * ez, j);
}

int NearestSamples::Cell(double v) const { return static_cast<int>(std::floor((v + 1) / size_)); }

std::int64_t NearestSamples::Key(int x, int y, int z) {
  return (static_cast<std::int64_t>(x) * 1048576 + y) * 1048576 + z;
}

}  // namespace tqln::tool
