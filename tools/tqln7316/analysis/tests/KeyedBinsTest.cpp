// The lookup of a key among the edges by position, at the places where it
// must hand the key on to the keys themselves: a key within the window of
// an edge's key settles nothing, and every other key settles the bin the
// keys give. Edges placed just beside the places where a key's position
// moves to the next unit or the next stretch reach the margins of the
// lookup, which keys spread at random almost never do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scatter/Angles.h"
#include "tools/tqln7316/analysis/KeyedBins.h"

namespace tqln::tool {
namespace {

// The azimuth bins settle a side only where a key lies this far from an
// edge's key, or farther.
constexpr double kWindow = 1e-12;
constexpr std::int64_t kUnitsPerStretch = 1 << 16;

// Degrees whose azimuth key, y / (|x| + |y|) in the first quadrant, is `key`
// to within rounding.
double DegreesOfKey(double key) { return std::atan2(key, 1 - key) * kDegreesPerRadian; }

std::vector<double> KeysOf(const std::vector<double>& degrees) {
  std::vector<double> keys;
  for (double d : degrees) keys.push_back(keys.empty() ? AzimuthKeyOfDegrees(d) : std::max(AzimuthKeyOfDegrees(d), keys.back()));
  return keys;
}

// The smallest key whose place is `units` or more, by bisection: the
// place never falls as the key rises.
double FirstKeyAt(const KeyedBins& bins, std::int64_t units, double lo, double hi) {
  while (std::nextafter(lo, hi) < hi) {
    const double mid = lo + (hi - lo) / 2;
    (bins.PlaceOf(mid).units >= units ? hi : lo) = mid;
  }
  return hi;
}

// Where an edge goes: half a window below or above the first key of a unit.
struct Target {
  std::int64_t units;
  int side;  // -1: just below, +1: just above
};

TEST(KeyedBins, KeysWithinTheWindowOfAnEdgeSettleNothingAtTheMarginsOfTheLookup) {
  // In each stretch s from 1 on: an edge beside the place where the
  // stretch begins, below it (in the stretch before, its last unit) for odd
  // s and above it (its first unit) for even s; edges just above and just
  // below a unit boundary within it; and in every third stretch a fourth
  // edge, beyond what an entry holds.
  std::vector<Target> targets;
  for (std::int64_t s = 1; s <= 24; ++s) {
    const std::int64_t begins = s * kUnitsPerStretch;
    targets.push_back({begins, s % 2 == 1 ? -1 : +1});
    targets.push_back({begins + 20000, +1});
    targets.push_back({begins + 40000, -1});
    if (s % 3 == 0) targets.push_back({begins + 60000, +1});
  }
  // The positions depend on the lowest and highest edges and the number of
  // edges: a first set of edges with those shows where the units begin.
  const std::size_t edgeCount = targets.size() + 2;
  std::vector<double> first = {0.0};
  for (std::size_t i = 1; i + 1 < edgeCount; ++i) first.push_back(90.0 * static_cast<double>(i) / (edgeCount - 1));
  first.push_back(90.0);
  const KeyedBins layout = AzimuthKeyBins(first);
  std::vector<double> edges = {0.0};
  for (const Target& t : targets) {
    edges.push_back(DegreesOfKey(FirstKeyAt(layout, t.units, 0.0, 1.0) + t.side * kWindow / 2));
  }
  edges.push_back(90.0);
  const std::vector<double> keys = KeysOf(edges);
  ASSERT_TRUE(std::is_sorted(edges.begin(), edges.end()));
  const KeyedBins bins = AzimuthKeyBins(edges);
  // Each edge lies where it was meant to: in the unit of its target or the
  // one before.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    ASSERT_EQ(bins.PlaceOf(keys[i + 1]).units, targets[i].units - (targets[i].side < 0 ? 1 : 0)) << "edge " << i + 1;
  }

  std::vector<double> probes;
  for (double key : keys) {
    for (double t : {0.25, 0.5, 0.9, 1.1, 2.0, 10.0, 1e4}) probes.insert(probes.end(), {key - t * kWindow, key + t * kWindow});
  }
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) probes.push_back((keys[i] + keys[i + 1]) / 2);
  std::size_t settled = 0;
  for (double key : probes) {
    const std::size_t bin = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), key) - keys.begin());
    const bool nearLower = bin > 0 && key - keys[bin - 1] <= kWindow;
    const bool nearUpper = bin < keys.size() && keys[bin] - key <= kWindow;
    const std::size_t expected = nearLower || nearUpper ? KeyedBins::kUnsettled : bin;
    ASSERT_EQ(bins.BinOf(key), expected) << "key " << key << ", " << (key - keys[bin > 0 ? bin - 1 : 0]) / kWindow
                                         << " windows above edge " << (bin > 0 ? bin - 1 : 0);
    settled += expected != KeyedBins::kUnsettled;
  }
  // Most keys do settle: a lookup that settled none would pass the above.
  EXPECT_GT(settled, probes.size() / 2);
}

}  // namespace
}  // namespace tqln::tool
