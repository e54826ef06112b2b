// Trace's bins of a direction found without an arctangent or a square root
// of the tool's own, which cost it more than the lookups themselves. Each
// angle has a key that rises with it, formed from the products the angle is
// worked out from:
//  - the scatter angle atan2(|k x d|, k . d) has sin^2 = |k x d|^2 /
//    (|k x d|^2 + (k . d)^2) up to 90 degrees and 2 - sin^2 on to 180;
//  - the azimuth atan2(y, x) has y / (|x| + |y|) from -90 to 90 degrees,
//    2 minus that from 90 to 270, both taken on the turn from 0 to 4.
// The key of a direction falls among the keys of the bin edges as its angle
// falls among the edges. Both carry rounding, though, so a key within the
// window of an edge's settles nothing, and the angle itself is worked out
// instead: the bin is always the one the angle gives.
//
// The keys are found among the edges' by position: (key - lowest edge key)
// * scale, rounded as it is worked out, never falls as the key rises, so a
// key whose position lies below (above) an edge's lies below (above) the
// edge key itself. A position's whole number is its stretch, about one per
// edge, and the rest is counted in units of 2^-16 of a stretch. Each
// stretch has an entry of 8 bytes: its first edge, its number of edges and
// the units of its first two edges; those of any further ones are kept
// apart. A lookup works out the stretch, reads its entry, one cache line
// for nearly every key, and compares units: where the key's and the edges'
// lie apart by more than the window and the rounding, they settle the side
// as the keys would; else the keys decide. That is about once in 10^4
// lookups, and more often where the tables give angles within some 10^-10
// of each other, as neighbouring tables of one lobe shape can: a unit
// resolves 2^-16 of a stretch.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "scatter/ScatterFrame.h"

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

  // The edges whose units a stretch's entry holds.
  static constexpr std::uint32_t kEntryEdges = 2;

  // Where a key lies: its position in units, whole (-1 outside the
  // stretches, or for NaN), and its stretch, the nearest end one for a key
  // outside.
  struct KeyPlace {
    std::int64_t units;
    std::size_t stretch;
  };
  // What a lookup reads of its stretch: the edges [firstEdge, endEdge), and
  // the units within the stretch of the first kEntryEdges of them.
  struct StretchEdges {
    std::size_t stretch;
    std::uint32_t firstEdge, endEdge;
    std::array<std::uint16_t, kEntryEdges> edgeUnits;
  };

  KeyedBins() = default;

  // The number of edges at or below the angle of this key, or kUnsettled.
  std::size_t BinOf(double key) const {
    const KeyPlace place = PlaceOf(key);
    return BinOf(key, place, StretchOf(place.stretch));
  }

  // BinOf in steps, for lookups made many at a time, each step's memory
  // fetched ahead of it: the key's place (worked out), its stretch's entry
  // (read), the bin from the units of the stretch's edges.
  KeyPlace PlaceOf(double key) const {
    const double position = Position(key);
    // Within the stretches a position times 2^16 is exact and its whole
    // part the floor; outside, and for NaN, no conversion is made.
    if (position >= 0 && position < lastStretch_ + 1) {
      const auto units = static_cast<std::int64_t>(position * kUnitsPerStretch);
      return KeyPlace{units, static_cast<std::size_t>(units >> kUnitBits)};
    }
    return KeyPlace{-1, position > 0 ? static_cast<std::size_t>(lastStretch_) : 0};
  }
  void FetchEntry(std::size_t stretch) const { __builtin_prefetch(&entries_[stretch]); }
  StretchEdges StretchOf(std::size_t stretch) const {
    const Entry& entry = entries_[stretch];
    const std::uint32_t first = entry.firstEdgeAndCount & kFirstEdgeMask;
    const std::uint32_t count = entry.firstEdgeAndCount >> kFirstEdgeBits;
    // A stretch of the most edges a count holds, or more, ends where the next begins.
    const std::uint32_t end =
        count < kMostCounted ? first + count : entries_[stretch + 1].firstEdgeAndCount & kFirstEdgeMask;
    return StretchEdges{stretch, first, end, entry.edgeUnits};
  }
  // The units kept apart, for a stretch of more edges than its entry holds;
  // else the entry again, already at hand (chosen without a jump).
  void FetchEdgeUnits(const StretchEdges& s) const {
    const bool keptApart = s.endEdge - s.firstEdge > kEntryEdges;
    __builtin_prefetch(keptApart ? static_cast<const void*>(&edgeUnits_[s.firstEdge]) : &entries_[s.stretch]);
  }
  std::size_t BinOf(double key, const KeyPlace& place, const StretchEdges& s) const {
    // The key's unit within its stretch. A key kEndUnits or more from both
    // ends of its stretch lies more than kEndUnits units, more than the
    // margin, from every edge of the stretches beside it, which the lookup
    // doesn't read. Keys nearer an end, those outside the stretches, and
    // those below or above the keys that settle are worked out from the
    // keys themselves.
    const auto keyUnit = static_cast<std::int32_t>(place.units & kUnitMask);
    const bool inside = (place.units >= 0) & (keyUnit >= kEndUnits) & (keyUnit < kUnitMask + 1 - kEndUnits) &
                        (key >= lowestSettled_) & (key <= highestSettled_);
    if (!inside) return ExactBinOf(key, s);
    // The key's position lies in [keyUnit, keyUnit + 1) units, an edge's of
    // unit u in [u, u + 1). An edge of a unit below keyUnit - kClearBelow
    // lies more than 2 units below the key, and one of kClearAbove units
    // above it or more lies more than 1 unit above: more, either way, than
    // the window and the rounding (kMarginUnits), so they settle the side.
    const std::int32_t clearlyBelow = keyUnit - kClearBelow, clearlyAbove = keyUnit + kClearAbove;
    const std::uint32_t edges = s.endEdge - s.firstEdge;
    std::uint32_t below = 0;
    std::int32_t nextUnit = 0;  // the unit of the first edge not clearly below, where there is one
    if (edges <= kEntryEdges) {
      // Counted, not searched: how many edges lie below a key is a coin
      // flip that a branch would mispredict. The edges below are a run from
      // the first.
      const bool first = (edges > 0) & (s.edgeUnits[0] < clearlyBelow);
      const bool second = (edges > 1) & (s.edgeUnits[1] < clearlyBelow);
      below = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(second);
      nextUnit = s.edgeUnits[first ? 1 : 0];
    } else {
      below = SearchBelow(&edgeUnits_[s.firstEdge], edges, clearlyBelow);
      nextUnit = edgeUnits_[s.firstEdge + below];  // the padding past the last
    }
    // The first edge not clearly below the key must lie clearly above it,
    // and so then do those after it.
    const bool settled = (below == edges) | (nextUnit >= clearlyAbove);
    return settled ? s.firstEdge + below : ExactBinOf(key, s);
  }

  friend KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
  friend KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

 private:
  // A stretch's entry: its first edge in the low kFirstEdgeBits bits of
  // firstEdgeAndCount and its number of edges, up to kMostCounted, in the
  // high ones; the units of its first kEntryEdges edges.
  struct Entry {
    std::uint32_t firstEdgeAndCount = 0;
    std::array<std::uint16_t, kEntryEdges> edgeUnits{};
  };
  static constexpr std::uint32_t kFirstEdgeBits = 24;
  static constexpr std::uint32_t kFirstEdgeMask = (1u << kFirstEdgeBits) - 1;
  static constexpr std::uint32_t kMostCounted = (1u << (32 - kFirstEdgeBits)) - 1;

  // A unit is 2^-kUnitBits of a stretch.
  static constexpr int kUnitBits = 16;
  static constexpr double kUnitsPerStretch = 0x1p16;
  static constexpr std::int64_t kUnitMask = (std::int64_t{1} << kUnitBits) - 1;
  // The window and the rounding of two positions, in units, at most: the
  // scale and the windows are such that they stay below it (checked as the
  // bins are made).
  static constexpr double kMarginUnits = 1;
  // Units from either end of a stretch within which a key is worked out.
  static constexpr std::int32_t kEndUnits = 2;
  // How many units an edge's unit lies below or above the key's where the
  // edge lies clearly below or above the key (see BinOf).
  static constexpr std::int32_t kClearBelow = 2, kClearAbove = 2;
  // Keys lie from 0 to 4, so a scale of at most 2^22 keeps every position
  // within 2^24 of 0, where two of them as worked out (a subtraction and a
  // product, each rounded) differ from the exact ones by less than 2^-27
  // of a stretch; this bounds that.
  static constexpr double kLargestScale = 0x1p22;
  static constexpr double kPositionRounding = 0x1p-24;

  // What positions are laid along: the key, or its square root where asked.
  // The scatter angle's key is sin^2, which crowds the small angles
  // together, and the tables' angles lie about as evenly along the sine as
  // along the angle.
  double Axis(double key) const { return rootAxis_ ? std::sqrt(key) : key; }
  // Worked out the same way for the edges and the keys looked up.
  double Position(double key) const { return (Axis(key) - lowestAxis_) * scale_; }
  // How many of `edges` ascending units lie below `limit`, in halving
  // steps, each moving by its test times the step (no jump to mispredict).
  static std::uint32_t SearchBelow(const std::uint16_t* units, std::uint32_t edges, std::int32_t limit) {
    const std::uint16_t* base = units;
    for (std::uint32_t count = edges; count > 1;) {
      const std::uint32_t half = count / 2;
      base += half * static_cast<std::uint32_t>(base[half - 1] < limit);
      count -= half;
    }
    return static_cast<std::uint32_t>(base - units) + static_cast<std::uint32_t>(*base < limit);
  }
  std::size_t ExactBinOf(double key, const StretchEdges& s) const;
  static KeyedBins Of(std::vector<double> keys, double relativeWindow, double absoluteWindow, bool rootAxis);

  std::vector<double> keys_;  // of the edges, ascending
  // Position = (Axis(key) - lowestAxis_) * scale_; the last stretch's number.
  double lowestAxis_ = 0, scale_ = 1, lastStretch_ = 0;
  // Each stretch's entry, and one more whose first edge is past the last.
  std::vector<Entry> entries_ = std::vector<Entry>(2);
  // Each edge's unit within its stretch, and one of padding: read for
  // stretches of more than kEntryEdges edges.
  std::vector<std::uint16_t> edgeUnits_ = std::vector<std::uint16_t>(1, 0);
  // Keys and edge keys this far apart settle the side: relative to the key
  // and at least the absolute amount.
  double relativeWindow_ = 0, absoluteWindow_ = 0;
  bool rootAxis_ = false;
  double lowestSettled_ = 0;                                          // keys below it are worked out
  double highestSettled_ = std::numeric_limits<double>::infinity();  // and above it
};

// From the ascending edges of scatter-angle bins, degrees.
KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
// From the ascending edges of azimuth bins, degrees on the turn [0, 360).
KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

}  // namespace tqln::tool
