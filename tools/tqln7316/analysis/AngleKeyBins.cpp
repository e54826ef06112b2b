#include "tools/tqln7316/analysis/AngleKeyBins.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"

namespace tqln::tool {

namespace {

// The key where the angle passes 90 degrees, and its sine^2 turns back.
constexpr double kRightAngleKey = 1.0;
constexpr double kRightAngleDegrees = 90.0;

// How far apart, relative to the key, a direction's key and an edge's must
// lie for the key to settle the side. Each carries a few units in the last
// place of rounding (the products, the sine of the edge, the arctangent and
// its scaling to degrees, each moving the key by at most twice as much as
// the angle in relative terms); this is a thousand times that, and a ray
// lands this close to an edge about once in 10^8.
constexpr double kRelativeWindow = 1e-12;
// Keys this small come from angles of 1e-150 radians or less, where the
// products lose their precision in subnormal numbers.
constexpr double kAbsoluteWindow = 1e-290;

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

double AngleKeyOfDegrees(double degrees) {
  const double s = std::sin(degrees / kDegreesPerRadian);
  const double sin2 = s * s;
  return degrees <= kRightAngleDegrees ? sin2 : 2 * kRightAngleKey - sin2;
}

AngleKeyBins::AngleKeyBins(const std::vector<double>& angleEdges) {
  keys_.reserve(angleEdges.size());
  // Kept ascending where the sines round to one value out of order; such a
  // key is within rounding of its edge's anyway, and BinOf's window covers it.
  for (double edge : angleEdges) keys_.push_back(std::max(AngleKeyOfDegrees(edge), keys_.empty() ? 0.0 : keys_.back()));
  index_ = BinIndex(keys_);
}

std::size_t AngleKeyBins::BinOf(double key) const {
  const std::size_t bin = index_.BinOf(keys_, key);
  const double window = kRelativeWindow * key + kAbsoluteWindow;
  // Written so that a NaN key (d = 0, say) is settled by neither test.
  const bool clearOfLower = bin == 0 || key - keys_[bin - 1] > window;
  const bool clearOfUpper = bin == keys_.size() || keys_[bin] - key > window;
  return clearOfLower && clearOfUpper && key == key ? bin : kUnsettled;
}

}  // namespace tqln::tool
