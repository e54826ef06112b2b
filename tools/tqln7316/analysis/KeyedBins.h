// Trace's bins of a direction found without an arctangent or a square root
// of the tool's own, which cost it more than the lookups themselves. Each
// angle has a key that rises with it, formed from the products the angle is
// worked out from:
//  - the scatter angle atan2(|k x d|, k . d) has sin^2 = |k x d|^2 /
//    (|k x d|^2 + (k . d)^2) up to 90 degrees and 2 - sin^2 on to 180;
//  - the azimuth atan2(y, x) has y / (|x| + |y|) from -90 to 90 degrees,
//    2 minus that from 90 to 270, both taken on the turn from 0 to 4.
// The key of a direction falls among the keys of the bin edges as its angle
// falls among the edges. Both carry rounding, though, so a key this close to
// an edge's settles nothing, and the angle itself is worked out instead: the
// bin is always the one the angle gives.
//
// The keys are found among the edges' by position: a key's position
// (key - lowest edge key) * scale, rounded as it is worked out, never falls
// as the key rises, so a key whose position lies below (above) an edge's
// lies below (above) the edge key itself. The whole number of a position is
// its stretch, about one per edge. Each stretch has an entry of 8 bytes:
// its first edge and number of edges, and the fractions of the positions of
// its first two edges in 16 bits, the fractions of any further ones kept
// apart. So a lookup computes the stretch, reads its entry, one cache line
// for nearly every key, and compares fractions: where they lie apart by more
// than the window and the rounding, they settle the bin as the keys
// themselves would; else the keys decide. That is about once in 10^4
// lookups, and more often where the tables give angles within some 10^-10
// of each other, as neighbouring tables of one lobe shape can: a fraction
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

  // Fractions an entry holds.
  static constexpr std::uint32_t kEntryFractions = 2;

  // Where a key lies: its position in units of 2^-16 of a stretch, whole
  // (-1 outside the stretches, or for NaN), and the stretch, the nearest
  // end one for a key outside.
  struct Place {
    std::int64_t at;
    std::size_t number;
  };
  // What a lookup reads of its stretch: the edges [first, end), and the
  // fractions of the first kEntryFractions of them.
  struct Stretch {
    std::size_t number;
    std::uint32_t first, end;
    std::array<std::uint16_t, kEntryFractions> fraction;
  };

  KeyedBins() = default;

  // The number of edges at or below the angle of this key, or kUnsettled.
  std::size_t BinOf(double key) const {
    const Place place = PlaceOf(key);
    return BinOf(key, place, StretchOf(place.number));
  }

  // BinOf in steps, for lookups made many at a time, each step's memory
  // fetched ahead of it: the key's place (computed), its stretch's entry
  // (read), the bin from the fractions of the stretch's edges.
  Place PlaceOf(double key) const {
    const double position = Position(key);
    // Within the stretches a position times 2^16 is exact and its whole
    // part the floor; outside, and for NaN, no conversion is made.
    if (position >= 0 && position < top_ + 1) {
      const auto at = static_cast<std::int64_t>(position * kFractionUnits);
      return Place{at, static_cast<std::size_t>(at >> kFractionBits)};
    }
    return Place{-1, position > 0 ? static_cast<std::size_t>(top_) : 0};
  }
  void FetchEntry(std::size_t number) const { __builtin_prefetch(&entries_[number]); }
  Stretch StretchOf(std::size_t number) const {
    const Entry& entry = entries_[number];
    const std::uint32_t first = entry.edges & kFirstEdgeMask, count = entry.edges >> kFirstEdgeBits;
    // A stretch of the most edges a count holds, or more, ends where the next begins.
    const std::uint32_t end = count < kMostCounted ? first + count : entries_[number + 1].edges & kFirstEdgeMask;
    return Stretch{number, first, end, entry.fraction};
  }
  // The fractions kept apart, for a stretch of more edges than its entry
  // holds; else the entry again, already at hand (chosen without a jump).
  void FetchFractions(const Stretch& s) const {
    const bool apart = s.end - s.first > kEntryFractions;
    __builtin_prefetch(apart ? static_cast<const void*>(&fractions_[s.first]) : &entries_[s.number]);
  }
  std::size_t BinOf(double key, const Place& place, const Stretch& s) const {
    // The key's fraction of its stretch is at least `whole` and below
    // whole + 1 units; an edge's fraction f stands for a position from f to
    // f + 1. The window and the rounding come to less than one unit (see
    // kMarginUnits), so an edge lies clearly below the key where
    // f <= whole - 3, and clearly above it where f >= whole + 2. Keys within
    // two units of either end of the stretch might lie within the window of
    // the next stretch's edges, and those outside the stretches, or below or
    // above the keys that settle, are worked out from the keys themselves.
    const auto whole = static_cast<std::int32_t>(place.at & kFractionMask);
    const bool inside = (place.at >= 0) & (whole >= kEndUnits) & (whole < kFractionMask + 1 - kEndUnits) &
                        (key >= lowestSettled_) & (key <= highestSettled_);
    if (!inside) return ExactBinOf(key, s);
    const std::int32_t belowLimit = whole - 2, aboveLimit = whole + 2;
    const std::uint32_t edges = s.end - s.first;
    std::uint32_t below = 0;
    std::int32_t next = 0;  // the fraction of the first edge not clearly below, where there is one
    if (edges <= kEntryFractions) {
      // Counted, not searched: how many edges lie below a key is a coin
      // flip that a branch would mispredict. The edges below are a run from
      // the first.
      const bool first = (edges > 0) & (s.fraction[0] < belowLimit);
      const bool second = (edges > 1) & (s.fraction[1] < belowLimit);
      below = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(second);
      next = s.fraction[first ? 1 : 0];
    } else {
      below = SearchBelow(&fractions_[s.first], edges, belowLimit);
      next = fractions_[s.first + below];  // the padding past the last
    }
    // The first edge not clearly below the key must lie clearly above it,
    // and so then do those after it.
    const bool settled = (below == edges) | (next >= aboveLimit);
    return settled ? s.first + below : ExactBinOf(key, s);
  }

  friend KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
  friend KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

 private:
  // The first edge of the stretch in the low kFirstEdgeBits bits, the
  // number of its edges (up to kMostCounted) in the rest.
  struct Entry {
    std::uint32_t edges = 0;
    std::array<std::uint16_t, kEntryFractions> fraction{};
  };
  static constexpr std::uint32_t kFirstEdgeBits = 24;
  static constexpr std::uint32_t kFirstEdgeMask = (1u << kFirstEdgeBits) - 1;
  static constexpr std::uint32_t kMostCounted = (1u << (32 - kFirstEdgeBits)) - 1;

  static constexpr int kFractionBits = 16;
  static constexpr double kFractionUnits = 0x1p16;
  static constexpr std::int64_t kFractionMask = (std::int64_t{1} << kFractionBits) - 1;
  // The window and the rounding of two positions, in units, at most: the
  // scale and the windows are such that they stay below it (checked as the
  // bins are made).
  static constexpr double kMarginUnits = 1;
  // Units from either end of a stretch within which a key is worked out.
  static constexpr std::int32_t kEndUnits = 2;
  // Keys lie from 0 to 4, so a scale of at most 2^22 keeps every position
  // within 2^24 of 0, where two of them as worked out (a subtraction and a
  // product, each rounded) differ from the exact ones by less than 2^-27
  // of a stretch; this bounds that.
  static constexpr double kLargestScale = 0x1p22;
  static constexpr double kPositionRounding = 0x1p-24;

  // Keys are placed along their square roots where asked: the scatter
  // angle's key is sin^2, which crowds the small angles together, and the
  // tables' angles lie about as evenly along the sine as along the angle.
  double Spread(double key) const { return rooted_ ? std::sqrt(key) : key; }
  // Worked out the same way for the edges and the keys looked up.
  double Position(double key) const { return (Spread(key) - low_) * scale_; }
  // How many of `edges` ascending fractions lie below `limit`, in halving
  // steps, each moving by its test times the step (no jump to mispredict).
  static std::uint32_t SearchBelow(const std::uint16_t* f, std::uint32_t edges, std::int32_t limit) {
    const std::uint16_t* base = f;
    for (std::uint32_t count = edges; count > 1;) {
      const std::uint32_t half = count / 2;
      base += half * static_cast<std::uint32_t>(base[half - 1] < limit);
      count -= half;
    }
    return static_cast<std::uint32_t>(base - f) + static_cast<std::uint32_t>(*base < limit);
  }
  std::size_t ExactBinOf(double key, const Stretch& s) const;
  static KeyedBins Of(std::vector<double> keys, double relativeWindow, double absoluteWindow, bool rooted);

  std::vector<double> keys_;              // of the edges, ascending
  double low_ = 0, scale_ = 1, top_ = 0;  // positions, and the last stretch
  // Each stretch's entry, and one more whose first edge is past the last.
  std::vector<Entry> entries_ = std::vector<Entry>(2);
  // The fraction of each edge's position, in units of 2^-16 of a stretch,
  // and one of padding: read for stretches of more than kEntryFractions.
  std::vector<std::uint16_t> fractions_ = std::vector<std::uint16_t>(1, 0);
  // Keys and edge keys this far apart settle the side: relative to the key
  // and at least the absolute amount.
  double relativeWindow_ = 0, absoluteWindow_ = 0;
  bool rooted_ = false;
  double lowestSettled_ = 0;                                          // keys below it are worked out
  double highestSettled_ = std::numeric_limits<double>::infinity();  // and above it
};

// From the ascending edges of scatter-angle bins, degrees.
KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
// From the ascending edges of azimuth bins, degrees on the turn [0, 360).
KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

}  // namespace tqln::tool
