// Trace's bins of a direction found without an arctangent or a square root,
// which cost it more than the lookups themselves. Each angle has a key that
// rises with it, formed from the products the angle is worked out from:
//  - the scatter angle atan2(|k x d|, k . d) has sin^2 = |k x d|^2 /
//    (|k x d|^2 + (k . d)^2) up to 90 degrees and 2 - sin^2 on to 180;
//  - the azimuth atan2(y, x) has y / (|x| + |y|) from -90 to 90 degrees,
//    2 minus that from 90 to 270, both taken on the turn from 0 to 4.
// The key of a direction falls among the keys of the bin edges as its angle
// falls among the edges. Both carry rounding, though, so a key this close to
// an edge's settles nothing, and the angle itself is worked out instead: the
// bin is always the one the angle gives.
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
double ScatterAngleKeyOfDegrees(double degrees);  // 0 to 180

// The key of atan2(y, x) on the turn; NaN for x = y = 0.
double AzimuthKey(double y, double x);
double AzimuthKeyOfDegrees(double degrees);  // 0 to 360

class KeyedBins {
 public:
  // What BinOf gives when the key lies too close to an edge's to tell.
  static constexpr std::size_t kUnsettled = std::numeric_limits<std::size_t>::max();

  KeyedBins() = default;

  // The number of edges at or below the angle of this key, or kUnsettled.
  std::size_t BinOf(double key) const;

  // As BinIndex's, for lookups made many at a time.
  void FetchEntry(double key) const { index_.FetchEntry(key); }
  void FetchEdges(double key) const { index_.FetchEdges(keys_, key); }

  friend KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
  friend KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

 private:
  std::vector<double> keys_;  // of the edges, ascending
  BinIndex index_;
  // Keys and edge keys this far apart settle the side: relative to the key
  // and at least the absolute amount.
  double relativeWindow_ = 0, absoluteWindow_ = 0;
  double highestSettled_ = std::numeric_limits<double>::infinity();  // keys above it are worked out
};

// From the ascending edges of scatter-angle bins, degrees.
KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
// From the ascending edges of azimuth bins, degrees on the turn [0, 360).
KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

}  // namespace tqln::tool
