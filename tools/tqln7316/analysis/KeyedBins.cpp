#include "tools/tqln7316/analysis/KeyedBins.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <stdexcept>

#include "scatter/Angles.h"

namespace tqln::tool {

namespace {

// The scatter angle's key where the angle passes 90 degrees, and its
// sine^2 turns back.
constexpr double kRightAngleKey = 1.0;
constexpr double kRightAngleDegrees = 90.0;
// The azimuth's key over half a turn and over the whole.
constexpr double kHalfTurnKey = 2.0;
constexpr double kWholeTurnKey = 4.0;

// How far apart a direction's key and an edge's must lie for the key to
// settle the side. Each carries a few units in the last place of rounding
// (the products, the sine of the edge, the arctangent and its scaling to
// degrees, each moving the key by at most about as much as the angle in
// relative terms for the scatter angle, in absolute ones for the azimuth,
// whose key is within 4 ulps of 4); this is a thousand times that, and a
// ray lands this close to an edge about once in 10^8.
constexpr double kScatterAngleWindow = 1e-12;  // relative
constexpr double kAzimuthWindow = 1e-12;       // absolute
// Scatter-angle keys this small come from angles of 1e-150 radians or
// less, where the products lose their precision in subnormal numbers.
constexpr double kSmallestScatterAngleWindow = 1e-290;
// Keys placed along their roots settle a bin from this on: below, the
// absolute window over the root would grow past the relative one.
constexpr double kSmallestRootedKey = 1e-200;
// Keys lie from 0 to 4.
constexpr double kLargestKey = 4.0;
// a if the test holds, else b, chosen without a branch: the azimuth keys of
// rays around the incoming one test the signs of random parts, which a
// branch would mispredict every other time.
double Select(bool test, double a, double b) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(test);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// A key that rounding has put below its neighbour is kept ascending: it is
// within rounding of its edge's key anyway, and BinOf's window covers it.
template <class Key>
std::vector<double> AscendingKeys(const std::vector<double>& edges, Key key) {
  std::vector<double> keys;
  keys.reserve(edges.size());
  for (double edge : edges) keys.push_back(keys.empty() ? key(edge) : std::max(key(edge), keys.back()));
  return keys;
}

}  // namespace

double ScatterAngleKey(const Direction& a, const Direction& b) {
  // As AngleBetween forms them, in the same order, so that the key belongs
  // to the angle that it works out.
  const double cx = a.y * b.z - a.z * b.y;
  const double cy = a.z * b.x - a.x * b.z;
  const double cz = a.x * b.y - a.y * b.x;
  const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
  const double cross2 = cx * cx + cy * cy + cz * cz;
  const double sin2 = cross2 / (cross2 + dot * dot);
  return dot >= 0 ? sin2 : 2 * kRightAngleKey - sin2;
}

double ScatterAngleKeyOfDegrees(double degrees) {
  const double s = std::sin(degrees / kDegreesPerRadian);
  const double sin2 = s * s;
  return degrees <= kRightAngleDegrees ? sin2 : 2 * kRightAngleKey - sin2;
}

double AzimuthKey(double y, double x) {
  const double p = y / (std::fabs(x) + std::fabs(y));
  // -1 to 1 across x >= 0 (-90 to 90 degrees), 1 to 3 across x < 0.
  const double half = Select(x >= 0, p, kHalfTurnKey - p);
  return Select(half >= 0, half, half + kWholeTurnKey);
}

double AzimuthKeyOfDegrees(double degrees) {
  const double radians = degrees / kDegreesPerRadian;
  return AzimuthKey(std::sin(radians), std::cos(radians));
}

KeyedBins KeyedBins::Of(std::vector<double> keys, double relativeWindow, double absoluteWindow, bool rootAxis) {
  KeyedBins bins;
  bins.relativeWindow_ = relativeWindow;
  bins.absoluteWindow_ = absoluteWindow;
  bins.rootAxis_ = rootAxis;
  bins.lowestSettled_ = rootAxis ? kSmallestRootedKey : 0.0;
  bins.keys_ = std::move(keys);
  const std::vector<double>& k = bins.keys_;
  bins.edgeUnits_.assign(k.size() + 1, 0);
  if (k.empty()) return bins;
  // About one stretch per edge; all edges at one key share one.
  bins.lowestAxis_ = bins.Axis(k.front());
  const double span = bins.Axis(k.back()) - bins.lowestAxis_;
  bins.scale_ = span > 0 ? std::min(static_cast<double>(k.size()) / span, kLargestScale) : 1.0;
  bins.lastStretch_ = std::floor(bins.Position(k.back()));
  // Where positions lie along the keys' roots r, a difference d of roots
  // is one of at least d * r in keys: the window relative to the key is one
  // relative to r, and the absolute one is over r, at most that over the
  // root of the lowest key that settles. At the largest key on the axis, 4
  // or its root, the window and the rounding in units must stay within the
  // margin BinOf allows.
  const double axisWindow = rootAxis ? absoluteWindow / std::sqrt(kSmallestRootedKey) : absoluteWindow;
  const double largestMargin =
      ((relativeWindow * bins.Axis(kLargestKey) + axisWindow) * bins.scale_ + kPositionRounding) * kUnitsPerStretch;
  if (!(largestMargin < kMarginUnits)) throw std::logic_error("KeyedBins: a window wider than the margin");
  // Positions never fall as keys rise, so the edges' stretches rise with
  // them: a stretch's first edge is the number of edges in those before it.
  std::vector<Entry> entries(static_cast<std::size_t>(bins.lastStretch_) + 2);
  std::vector<std::uint32_t> edgesOfStretch(entries.size(), 0);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const double position = bins.Position(k[i]);
    const double whole = std::floor(position);
    const auto units = static_cast<std::uint16_t>(std::min((position - whole) * kUnitsPerStretch, kUnitsPerStretch - 1));
    bins.edgeUnits_[i] = units;
    const auto stretch = static_cast<std::size_t>(whole);
    if (edgesOfStretch[stretch] < kEntryEdges) entries[stretch].edgeUnits[edgesOfStretch[stretch]] = units;
    ++edgesOfStretch[stretch];
  }
  if (k.size() > kFirstEdgeMask) throw std::length_error("KeyedBins: more edges than an entry can number");
  std::uint32_t first = 0;
  for (std::size_t stretch = 0; stretch < entries.size(); ++stretch) {
    entries[stretch].firstEdgeAndCount = first | (std::min(edgesOfStretch[stretch], kMostCounted) << kFirstEdgeBits);
    first += edgesOfStretch[stretch];
  }
  bins.entries_ = std::move(entries);
  return bins;
}

KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges) {
  return KeyedBins::Of(AscendingKeys(edges, ScatterAngleKeyOfDegrees), kScatterAngleWindow,
                       kSmallestScatterAngleWindow, true);
}

KeyedBins AzimuthKeyBins(const std::vector<double>& edges) {
  KeyedBins bins = KeyedBins::Of(AscendingKeys(edges, AzimuthKeyOfDegrees), 0, kAzimuthWindow, false);
  // Azimuths just below a whole turn are read as 0 (OnTurn), which their
  // keys, just below 4, can't tell.
  bins.highestSettled_ = AzimuthKeyOfDegrees(360 - 2 * kWholeTurnSnap);
  return bins;
}

std::size_t KeyedBins::ExactBinOf(double key, const StretchEdges& s) const {
  // The stretch holds the bin: the keys of the edges before it lie below
  // the key, those after it above, since their positions do.
  const auto bin = static_cast<std::size_t>(
      std::upper_bound(keys_.begin() + s.firstEdge, keys_.begin() + s.endEdge, key) - keys_.begin());
  const double window = relativeWindow_ * std::fabs(key) + absoluteWindow_;
  // Written so that a NaN key (no direction) is settled by none of the tests.
  const bool clearOfLower = bin == 0 || key - keys_[bin - 1] > window;
  const bool clearOfUpper = bin == keys_.size() || keys_[bin] - key > window;
  return clearOfLower && clearOfUpper && key <= highestSettled_ ? bin : kUnsettled;
}

}  // namespace tqln::tool
