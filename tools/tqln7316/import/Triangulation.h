// Linear interpolation of scattered values in a plane, on their Delaunay
// triangulation (the dual of Boost.Polygon's Voronoi diagram, which is exact
// on integer coordinates), with a bucket grid to find the triangle of a point.
#pragma once

#include <cstddef>
#include <vector>

namespace tqln::tool {

struct PlanePoint {
  double x, y;
  double value;
};

class Triangulation {
 public:
  // Points that share a position at the resolution of the integer grid
  // (`extent` / 2^29 of the coordinates' range) are one point, their values
  // averaged.
  explicit Triangulation(const std::vector<PlanePoint>& points, double extent = 2.0);

  // Triangles with a side longer than this are gaps: no value is given
  // inside them.
  void SetLongestSide(double side) { longestSide_ = side; }
  // So are triangles with a side longer than `ratio` times the sampling
  // around their corners: a corner's spacing is its third shortest side to
  // a neighbour (on a goniometer's grid the step along the ring, however
  // close the rings), and the widest of the three corners' counts. A grid
  // that grows coarser away from the peak has no gaps; a hole in it has.
  void SetGapRatio(double ratio) { gapRatio_ = ratio; }
  // The median over all triangles of their longest side.
  double MedianLongestSide() const;

  // The interpolated value at (x, y), or false outside the triangles (or in
  // a gap).
  bool Interpolate(double x, double y, double& value) const;

  // The integral of the interpolated values over all triangles, gaps
  // included.
  double Integral() const;
  // The same of exp of the interpolated values: the integral of values
  // bridged logarithmically when the points hold their logarithms.
  double ExpIntegral() const;
  // Whether (x, y) lies in a triangle, gaps included.
  bool Covers(double x, double y) const;

  std::size_t PointCount() const { return px_.size(); }
  std::size_t TriangleCount() const { return triangles_.size(); }

 private:
  struct Triangle {
    int a, b, c;
    double longest;
    double spacing = 0;  // the widest of its corners' spacings
  };
  bool IsGap(const Triangle& t) const;
  void MeasureSpacing();
  bool InTriangle(const Triangle& t, double x, double y, double& value) const;
  // The triangle that holds (x, y), or null.
  const Triangle* Find(double x, double y, double& value) const;
  double Area(const Triangle& t) const;

  std::vector<double> px_, py_, value_;
  std::vector<Triangle> triangles_;
  double longestSide_ = 1e300;
  double gapRatio_ = 0;  // 0: no gaps by spacing
  // Buckets of triangles over the bounding box of the points: bucket b
  // holds bucketTriangles_[bucketStart_[b]] up to bucketStart_[b + 1].
  double x0_ = 0, y0_ = 0, cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::size_t> bucketStart_;
  std::vector<int> bucketTriangles_;
};

}  // namespace tqln::tool
