#include "tools/tqln7316/analysis/KeyedBins.h"

#include <algorithm>
#include <cmath>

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
  const double half = x >= 0 ? p : kHalfTurnKey - p;
  return half >= 0 ? half : half + kWholeTurnKey;
}

double AzimuthKeyOfDegrees(double degrees) {
  const double radians = degrees / kDegreesPerRadian;
  return AzimuthKey(std::sin(radians), std::cos(radians));
}

KeyedBins ScatterAngleKeyBins(const std::vector<double>& edges) {
  KeyedBins bins;
  bins.keys_ = AscendingKeys(edges, ScatterAngleKeyOfDegrees);
  bins.index_ = BinIndex(bins.keys_);
  bins.relativeWindow_ = kScatterAngleWindow;
  bins.absoluteWindow_ = kSmallestScatterAngleWindow;
  return bins;
}

KeyedBins AzimuthKeyBins(const std::vector<double>& edges) {
  KeyedBins bins;
  bins.keys_ = AscendingKeys(edges, AzimuthKeyOfDegrees);
  bins.index_ = BinIndex(bins.keys_);
  bins.absoluteWindow_ = kAzimuthWindow;
  // Azimuths just below a whole turn are read as 0 (OnTurn), which their
  // keys, just below 4, can't tell.
  bins.highestSettled_ = AzimuthKeyOfDegrees(360 - 2 * kWholeTurnSnap);
  return bins;
}

std::size_t KeyedBins::BinOf(double key) const {
  const std::size_t bin = index_.BinOf(keys_, key);
  const double window = relativeWindow_ * std::fabs(key) + absoluteWindow_;
  // Written so that a NaN key (no direction) is settled by none of the tests.
  const bool clearOfLower = bin == 0 || key - keys_[bin - 1] > window;
  const bool clearOfUpper = bin == keys_.size() || keys_[bin] - key > window;
  return clearOfLower && clearOfUpper && key <= highestSettled_ ? bin : kUnsettled;
}

}  // namespace tqln::tool
