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
// its first edge and the fractions of the positions of its first two edges
// in 16 bits, the fractions of any further ones kept apart. So a lookup
// computes the stretch, reads its entry, one cache line for nearly every
// key, and compares fractions: where they lie apart by more than the window
// and the rounding, they settle the bin as the keys themselves would; else,
// about once in 10^4 lookups, the keys decide.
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
    const double position = Position(key);
    return BinOf(key, position, StretchOf(StretchNumber(position)));
  }

  // BinOf in steps, for lookups made many at a time, each step's memory
  // fetched ahead of it: the key's position and stretch (computed), the
  // stretch's entry (read), the bin from the fractions of its edges.
  double Position(double key) const { return (Spread(key) - low_) * scale_; }
  std::size_t StretchNumber(double position) const {
    // Clamped as a double, so that keys far outside take the end stretches
    // and the conversion stays defined; NaN takes the first.
    const double clamped = position >= top_ ? top_ : (position > 0 ? position : 0.0);
    return static_cast<std::size_t>(static_cast<std::int64_t>(clamped));
  }
  // The entry and the next one's first edge, which is most often on the
  // same cache line.
  void FetchEntry(std::size_t number) const {
    __builtin_prefetch(&entries_[number]);
    __builtin_prefetch(&entries_[number + 1]);
  }
  Stretch StretchOf(std::size_t number) const {
    const Entry& entry = entries_[number];
    return Stretch{number, entry.first, entries_[number + 1].first, entry.fraction};
  }
  // The fractions kept apart, for a stretch of more edges than its entry
  // holds; else the entry again, already at hand (chosen without a jump).
  void FetchFractions(const Stretch& s) const {
    const bool apart = s.end - s.first > kEntryFractions;
    __builtin_prefetch(apart ? static_cast<const void*>(&fractions_[s.first]) : &entries_[s.number]);
  }
  std::size_t BinOf(double key, double position, const Stretch& s) const {
    // The position within the stretch and the margin, in units of 2^-16 of
    // a stretch; the fraction is exact, a double less a whole number near
    // it, times a power of 2.
    const double fraction = (position - static_cast<double>(s.number)) * kFractionUnits;
    const double margin = marginPerPosition_ * position + marginAtLowest_;
    // The edges of the neighbouring stretches lie a whole stretch away: the
    // key is clear of them unless it lies within the margin of either end
    // (or outside the stretch, when it lies beyond the first or last edge).
    // NaN passes none of the tests.
    const bool inside = (fraction > margin) & (fraction < kFractionUnits - margin) & (key >= lowestSettled_) &
                        (key <= highestSettled_);
    if (!inside) return ExactBinOf(key, s);
    // An edge's fraction f stands for a position from f to f + 1 units: the
    // edge lies clearly below the key where f + 1 + margin < fraction, as it
    // does where f is below `clearlyBelow`, and clearly above it where
    // f - margin > fraction, as where f is at least `clearlyAbove` (whole
    // numbers from 0 to 2^16 + 1, the fraction lying inside).
    const auto clearlyBelow = static_cast<std::int32_t>(fraction - 1 - margin);
    const std::int32_t clearlyAbove = static_cast<std::int32_t>(fraction + margin) + 1;
    const std::uint32_t edges = s.end - s.first;
    std::uint32_t below = 0;
    std::int32_t next = 0;  // the fraction of the first edge not clearly below, where there is one
    if (edges <= kEntryFractions) {
      // Counted, not searched: how many edges lie below a key is a coin
      // flip that a branch would mispredict. The edges below are a run from
      // the first.
      const bool first = (edges > 0) & (s.fraction[0] < clearlyBelow);
      const bool second = (edges > 1) & (s.fraction[1] < clearlyBelow);
      below = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(second);
      next = s.fraction[first ? 1 : 0];
    } else {
      below = SearchBelow(&fractions_[s.first], edges, clearlyBelow);
      next = fractions_[s.first + below];  // the padding past the last
    }
    // The first edge not clearly below the key must lie clearly above it,
    // and so then do those after it.
    const bool settled = (below == edges) | (next >= clearlyAbove);
    return settled ? s.first + below : ExactBinOf(key, s);
  }

  friend KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
  friend KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

 private:
  struct Entry {
    std::uint32_t first = 0;  // the stretch's first edge
    std::array<std::uint16_t, kEntryFractions> fraction{};
  };

  static constexpr double kFractionUnits = 0x1p16;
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
  // The window and the rounding in units of a fraction, at a position:
  // marginPerPosition_ * position + marginAtLowest_. Where keys are spread
  // along their roots r, a difference d of roots is one of at least d * r
  // in keys: the window relative to the key is relative to r, and the
  // absolute one over r, at most that over the root of lowestSettled_.
  double marginPerPosition_ = 0, marginAtLowest_ = kPositionRounding * kFractionUnits;
  bool rooted_ = false;
  double lowestSettled_ = 0;                                          // keys below it are worked out
  double highestSettled_ = std::numeric_limits<double>::infinity();  // and above it
};

// From the ascending edges of scatter-angle bins, degrees.
KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges);
// From the ascending edges of azimuth bins, degrees on the turn [0, 360).
KeyedBins AzimuthKeyBins(const std::vector<double>& edges);

}  // namespace tqln::tool
