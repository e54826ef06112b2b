// The scatter-angle bin of a direction found without an arctangent or a
// square root, which cost trace more than the lookup itself. The angle is
// atan2(|k x d|, k . d); the key sin^2 = |k x d|^2 / (|k x d|^2 + (k . d)^2)
// rises with it up to 90 degrees, and 2 - sin^2 goes on rising to 180, so
// the key of a direction falls among the keys of the bin edges as its angle
// falls among the edges. Both carry rounding, though, so a key this close to
// an edge's key settles nothing, and the angle itself is worked out instead:
// the bin is always the one the angle gives.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/analysis/BinIndex.h"

namespace tqln::tool {

// The key of the angle between unit vectors k and d, from the same cross
// and dot products as AngleBetween; NaN for d = 0.
double ScatterAngleKey(const Direction& k, const Direction& d);

// The key of an angle in degrees, 0 to 180.
double AngleKeyOfDegrees(double degrees);

class AngleKeyBins {
 public:
  // What BinOf gives when the key lies too close to an edge's to tell.
  static constexpr std::size_t kUnsettled = std::numeric_limits<std::size_t>::max();

  AngleKeyBins() = default;
  explicit AngleKeyBins(const std::vector<double>& angleEdges);  // ascending, degrees

  // The number of angle edges at or below the angle of this key, or
  // kUnsettled.
  std::size_t BinOf(double key) const;

  // As BinIndex's, for lookups made many at a time.
  void FetchEntry(double key) const { index_.FetchEntry(key); }
  void FetchEdges(double key) const { index_.FetchEdges(keys_, key); }

 private:
  std::vector<double> keys_;  // of the angle edges, ascending
  BinIndex index_;
};

}  // namespace tqln::tool
