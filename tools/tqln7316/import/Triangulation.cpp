#include "tools/tqln7316/import/Triangulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include <boost/polygon/voronoi.hpp>

namespace tqln::tool {
namespace {

// Coordinates become integers of this many steps per unit of `extent`:
// 2^29 keeps |coordinate| <= extent well inside 32 bits with room for the
// diagram's own arithmetic.
constexpr double kIntegerSteps = 536870912.0;  // 2^29
// Below this spread of a triangle's values the divided difference of exp is
// taken from its series: the difference quotient would cancel.
constexpr double kFlatSpread = 1e-4;
// A point's spacing is its side to this nearest neighbour: past the one or
// two close neighbours on its own ring or row.
constexpr std::size_t kSpacingRank = 3;

// A point on the integer grid with its value, in the order read.
struct GridPoint {
  std::int32_t x, y;
  double value;
};

}  // namespace

Triangulation::Triangulation(const std::vector<PlanePoint>& points, double extent) {
  const double scale = kIntegerSteps / extent;
  // Merge points that fall on one integer position: sorted by position (x,
  // then y), those on one position summed in the order given.
  std::vector<GridPoint> grid;
  grid.reserve(points.size());
  for (const PlanePoint& p : points) {
    grid.push_back({static_cast<std::int32_t>(std::lround(p.x * scale)), static_cast<std::int32_t>(std::lround(p.y * scale)),
                    p.value});
  }
  std::stable_sort(grid.begin(), grid.end(),
                   [](const GridPoint& a, const GridPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::vector<boost::polygon::point_data<std::int32_t>> sites;
  sites.reserve(grid.size());
  px_.reserve(grid.size());
  py_.reserve(grid.size());
  value_.reserve(grid.size());
  for (std::size_t i = 0; i < grid.size();) {
    double sum = 0;
    int count = 0;
    std::size_t j = i;
    for (; j < grid.size() && grid[j].x == grid[i].x && grid[j].y == grid[i].y; ++j) {
      sum += grid[j].value;
      ++count;
    }
    sites.emplace_back(grid[i].x, grid[i].y);
    px_.push_back(grid[i].x / scale);
    py_.push_back(grid[i].y / scale);
    value_.push_back(sum / count);
    i = j;
  }
  grid = std::vector<GridPoint>();
  if (sites.size() < 3) return;

  boost::polygon::voronoi_diagram<double> diagram;
  boost::polygon::construct_voronoi(sites.begin(), sites.end(), &diagram);
  // Each Voronoi vertex is the circumcentre of a Delaunay polygon whose
  // corners are the cells around it, in order; more than three corners are
  // cocircular sites (common on a goniometer's regular grid), cut into a fan.
  std::vector<int> corners;
  // A triangulation of n sites has fewer than 2n triangles.
  triangles_.reserve(2 * sites.size());
  for (const auto& vertex : diagram.vertices()) {
    corners.clear();
    const auto* edge = vertex.incident_edge();
    do {
      corners.push_back(static_cast<int>(edge->cell()->source_index()));
      edge = edge->rot_next();
    } while (edge != vertex.incident_edge());
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
      Triangle t{corners[0], corners[i], corners[i + 1], 0};
      auto side = [&](int u, int v) { return std::hypot(px_[u] - px_[v], py_[u] - py_[v]); };
      t.longest = std::max({side(t.a, t.b), side(t.b, t.c), side(t.c, t.a)});
      triangles_.push_back(t);
    }
  }
  if (triangles_.empty()) return;
  MeasureSpacing();

  // About two triangles a bucket.
  const auto [xmin, xmax] = std::minmax_element(px_.begin(), px_.end());
  const auto [ymin, ymax] = std::minmax_element(py_.begin(), py_.end());
  x0_ = *xmin;
  y0_ = *ymin;
  const double w = std::max(*xmax - *xmin, 1e-12), h = std::max(*ymax - *ymin, 1e-12);
  cell_ = std::sqrt(w * h * 2.0 / static_cast<double>(triangles_.size()));
  nx_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
  ny_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
  const std::size_t bucketCount = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  auto column = [&](double x) { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); };
  auto row = [&](double y) { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); };
  // Each triangle into every bucket its bounding box touches, in the
  // triangles' order: once to count a bucket's triangles, once to place them
  // (one array for all buckets, a vector a bucket would take some 50 bytes
  // more each).
  auto eachBucket = [&](const std::function<void(std::size_t bucket, int triangle)>& visit) {
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
      const Triangle& t = triangles_[i];
      const int c0 = column(std::min({px_[t.a], px_[t.b], px_[t.c]})), c1 = column(std::max({px_[t.a], px_[t.b], px_[t.c]}));
      const int r0 = row(std::min({py_[t.a], py_[t.b], py_[t.c]})), r1 = row(std::max({py_[t.a], py_[t.b], py_[t.c]}));
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) visit(static_cast<std::size_t>(r) * nx_ + c, static_cast<int>(i));
      }
    }
  };
  bucketStart_.assign(bucketCount + 1, 0);
  eachBucket([&](std::size_t bucket, int) { ++bucketStart_[bucket + 1]; });
  for (std::size_t b = 0; b < bucketCount; ++b) bucketStart_[b + 1] += bucketStart_[b];
  bucketTriangles_.resize(bucketStart_.back());
  std::vector<std::size_t> next(bucketStart_.begin(), bucketStart_.end() - 1);
  eachBucket([&](std::size_t bucket, int triangle) { bucketTriangles_[next[bucket]++] = triangle; });
}

void Triangulation::MeasureSpacing() {
  // Each point's kSpacingRank nearest distinct neighbours along the
  // triangles' sides, in a fixed record a point: a list of every side a
  // point would take some 150 bytes a point more, on samples by the million.
  struct Nearest {
    std::array<int, kSpacingRank> id;
    std::array<double, kSpacingRank> d;
    std::size_t n = 0;
  };
  std::vector<Nearest> nearest(px_.size());
  auto keep = [&](int u, int v, double d) {
    Nearest& k = nearest[static_cast<std::size_t>(u)];
    // A side shared by two triangles is met twice: its neighbour counts once.
    for (std::size_t j = 0; j < k.n; ++j) {
      if (k.id[j] == v) return;
    }
    std::size_t at = k.n;
    while (at > 0 && k.d[at - 1] > d) --at;
    if (at == kSpacingRank) return;
    const std::size_t last = std::min(k.n, kSpacingRank - 1);
    for (std::size_t j = last; j > at; --j) {
      k.id[j] = k.id[j - 1];
      k.d[j] = k.d[j - 1];
    }
    k.id[at] = v;
    k.d[at] = d;
    k.n = std::min(k.n + 1, kSpacingRank);
  };
  auto add = [&](int u, int v) {
    const double d = std::hypot(px_[u] - px_[v], py_[u] - py_[v]);
    keep(u, v, d);
    keep(v, u, d);
  };
  for (const Triangle& t : triangles_) {
    add(t.a, t.b);
    add(t.b, t.c);
    add(t.c, t.a);
  }
  // A point on the hull's corner may have fewer than three neighbours: its longest side serves.
  auto spacing = [&](int i) {
    const Nearest& k = nearest[static_cast<std::size_t>(i)];
    return k.n == 0 ? 0.0 : k.d[k.n - 1];
  };
  for (Triangle& t : triangles_) t.spacing = std::max({spacing(t.a), spacing(t.b), spacing(t.c)});
}

bool Triangulation::IsGap(const Triangle& t) const {
  return t.longest > longestSide_ || (gapRatio_ > 0 && t.longest > gapRatio_ * t.spacing);
}

double Triangulation::MedianLongestSide() const {
  if (triangles_.empty()) return 0;
  std::vector<double> sides;
  sides.reserve(triangles_.size());
  for (const Triangle& t : triangles_) sides.push_back(t.longest);
  std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
  return sides[sides.size() / 2];
}

double Triangulation::Area(const Triangle& t) const {
  return 0.5 * std::fabs((px_[t.b] - px_[t.a]) * (py_[t.c] - py_[t.a]) - (py_[t.b] - py_[t.a]) * (px_[t.c] - px_[t.a]));
}

double Triangulation::Integral() const {
  double sum = 0;
  for (const Triangle& t : triangles_) sum += Area(t) * (value_[t.a] + value_[t.b] + value_[t.c]) / 3;
  return sum;
}

double Triangulation::ExpIntegral() const {
  // Over a triangle of area A with corner values u <= v <= w, exp of the
  // linear interpolant integrates to 2 A exp[u, v, w], the second divided
  // difference of exp, taken here relative to e^u so that it neither
  // overflows nor cancels.
  double sum = 0;
  for (const Triangle& t : triangles_) {
    double c[3] = {value_[t.a], value_[t.b], value_[t.c]};
    std::sort(c, c + 3);
    const double d1 = c[1] - c[0], d2 = c[2] - c[0];
    double divided = 0.5;  // all three equal: exp[u, u, u] e^-u = 1/2
    if (d2 > kFlatSpread) {
      // exp[a, b] = e^a expm1(b - a) / (b - a), e^a at b = a.
      auto first = [](double a, double b) { return std::exp(a) * (b > a ? std::expm1(b - a) / (b - a) : 1.0); };
      divided = (first(d1, d2) - first(0, d1)) / d2;
    } else if (d2 > 0) {
      // Nearly flat: the series about the corners' mean, exact to d2^2.
      divided = 0.5 * std::exp((d1 + d2) / 3);
    }
    sum += 2 * Area(t) * divided * std::exp(c[0]);
  }
  return sum;
}

bool Triangulation::InTriangle(const Triangle& t, double x, double y, double& value) const {
  const double ax = px_[t.a], ay = py_[t.a];
  const double bx = px_[t.b] - ax, by = py_[t.b] - ay, cx = px_[t.c] - ax, cy = py_[t.c] - ay;
  const double det = bx * cy - by * cx;
  if (det == 0) return false;
  const double qx = x - ax, qy = y - ay;
  const double u = (qx * cy - qy * cx) / det, v = (bx * qy - by * qx) / det;
  // A point on a shared side belongs to either triangle; the tolerance keeps
  // it from falling between them by rounding.
  constexpr double kEdge = -1e-12;
  if (u < kEdge || v < kEdge || u + v > 1 - kEdge) return false;
  value = value_[t.a] + u * (value_[t.b] - value_[t.a]) + v * (value_[t.c] - value_[t.a]);
  return true;
}

const Triangulation::Triangle* Triangulation::Find(double x, double y, double& value) const {
  if (bucketTriangles_.empty()) return nullptr;
  const double cx = (x - x0_) / cell_, cy = (y - y0_) / cell_;
  if (cx < 0 || cy < 0 || cx > nx_ || cy > ny_) return nullptr;
  const int c = std::min(static_cast<int>(cx), nx_ - 1), r = std::min(static_cast<int>(cy), ny_ - 1);
  const std::size_t bucket = static_cast<std::size_t>(r) * nx_ + c;
  for (std::size_t k = bucketStart_[bucket]; k < bucketStart_[bucket + 1]; ++k) {
    const Triangle& t = triangles_[static_cast<std::size_t>(bucketTriangles_[k])];
    if (InTriangle(t, x, y, value)) return &t;
  }
  return nullptr;
}

bool Triangulation::Interpolate(double x, double y, double& value) const {
  const Triangle* t = Find(x, y, value);
  return t != nullptr && !IsGap(*t);
}

bool Triangulation::Covers(double x, double y) const {
  double value = 0;
  return Find(x, y, value) != nullptr;
}

}  // namespace tqln::tool
