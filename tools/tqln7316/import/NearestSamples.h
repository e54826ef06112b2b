// The nearest samples of each sample, by the angle between their
// directions: the directions in cubic cells of a few samples each, searched
// ring by ring outward. The outlier check compares a sample with its
// nearest ones; the noise of a measurement is read from the differences
// between neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scatter/ScatterFrame.h"

namespace tqln::tool {

class NearestSamples {
 public:
  // Cells sized for `neighbours` samples to be found within a ring or two;
  // the directions must outlive the object.
  NearestSamples(const std::vector<Direction>& points, int neighbours);

  // The indices of the `count` samples nearest to sample i (fewer when
  // there are fewer), sample i left out, nearest first.
  std::vector<std::size_t> Nearest(std::size_t i, int count) const;

 private:
  // Rings of cells searched before all the samples are.
  static constexpr int kRings = 3;

  void Add(std::size_t i, std::size_t j, std::vector<std::pair<double, std::size_t>>& found) const;
  int Cell(double v) const;
  static std::int64_t Key(int x, int y, int z);

  const std::vector<Direction>& points_;
  double size_ = 1;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

}  // namespace tqln::tool
