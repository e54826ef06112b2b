#include "tools/python/src/PythonBsdf.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tables/TableNumber.h"
#include "tools/python/src/Arrays.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::python {
namespace {

using tool::ScatterSide;
using tool::TabulatedIntensity;

constexpr double kHalfTurn = 180.0;
constexpr double kFullTurn = 360.0;
// The half-space of a node ends at 90 degrees plus its incidence angle.
constexpr double kQuarterTurn = 90.0;

// The grids of the 35 nodes, made before the build; the builder's threads
// only read them.
class NodeGrids : public tool::TabulatedSource {
 public:
  void Add(double polarDeg, double azimuthDeg, std::shared_ptr<const TabulatedIntensity> grid) {
    grids_[{polarDeg, azimuthDeg}] = std::move(grid);
  }
  std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double azimuthDeg) const override {
    const auto it = grids_.find({polarDeg, azimuthDeg});
    if (it == grids_.end()) {
      throw std::runtime_error(fmt::format("A BSDF given in Python is tabulated at the 35 incidence nodes only, not at "
                                           "({:g}, {:g}) degrees.",
                                           polarDeg, azimuthDeg));
    }
    return it->second;
  }

 private:
  std::map<std::pair<double, double>, std::shared_ptr<const TabulatedIntensity>> grids_;
};

double WrappedDegrees(double deg) {
  const double wrapped = std::fmod(deg, kFullTurn);
  return wrapped < 0 ? wrapped + kFullTurn : wrapped;
}

// The points of one node's grid above the surface, in the sample's frame.
struct NodePoints {
  std::vector<std::size_t> index;  // into the grid, theta by theta and phi within
  std::vector<double> cosine;      // of the scattered direction to the normal
  std::vector<double> thetaS, phiS, betaX, betaY;
  double thetaI = 0, phiI = 0, beta0X = 0, beta0Y = 0;
};

// Each point of the node's grid tilted from the node's ray as the plug-in
// tilts it (first quadrant: no mirror), then seen from the sample: for
// transmission from its back, (x, -y, -z), the frame measurements of
// transmitted scatter are given in.
NodePoints PointsOf(int number, const std::vector<double>& theta, ScatterSide side) {
  const double p = NodePolarAngle(number) * kRadiansPerDegree, a = NodeAzimuthAngle(number) * kRadiansPerDegree;
  const double k[3] = {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
  const RayFrame ray = MakeRayFrame(k[0], k[1], k[2], 0, 0, 1);
  const bool transmit = side == ScatterSide::kTransmit;
  const double mirrorY = transmit ? -1.0 : 1.0;
  NodePoints points;
  // The source lies opposite the passed ray's projection, on the front.
  points.thetaI = NodePolarAngle(number);
  points.phiI = NodePolarAngle(number) == 0 ? kHalfTurn : WrappedDegrees(std::atan2(-mirrorY * k[1], -k[0]) * kDegreesPerRadian);
  points.beta0X = k[0];
  points.beta0Y = mirrorY * k[1];
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double t = theta[i] * kRadiansPerDegree;
    for (int c = 0; c < TabulatedIntensity::kAzimuthPoints; ++c) {
      const double f = c * (kFullTurn / TabulatedIntensity::kAzimuthPoints) * kRadiansPerDegree;
      const Direction d = TiltDirection(ray, -(std::cos(f) * std::sin(t)), std::sin(f) * std::sin(t), std::cos(t));
      // Below the surface is the other side, which the plug-in never accepts.
      if (!(d.z >= 0)) continue;
      const double x = d.x, y = mirrorY * d.y, z = transmit ? -d.z : d.z;
      points.index.push_back(i * TabulatedIntensity::kAzimuthPoints + static_cast<std::size_t>(c));
      points.cosine.push_back(d.z);
      points.thetaS.push_back(std::acos(std::clamp(z, -1.0, 1.0)) * kDegreesPerRadian);
      points.phiS.push_back(WrappedDegrees(std::atan2(y, x) * kDegreesPerRadian));
      points.betaX.push_back(x);
      points.betaY.push_back(y);
    }
  }
  return points;
}

py::array_t<double> Column(const std::vector<double>& values) {
  auto array = NewArray<double>({static_cast<py::ssize_t>(values.size())});
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

py::array_t<double> Constant(double value, std::size_t n) {
  auto array = NewArray<double>({static_cast<py::ssize_t>(n)});
  std::fill(array.mutable_data(), array.mutable_data() + n, value);
  return array;
}

py::array_t<double> Pairs(const std::vector<double>& x, const std::vector<double>& y) {
  auto array = NewArray<double>({static_cast<py::ssize_t>(x.size()), 2});
  double* out = array.mutable_data();
  for (std::size_t i = 0; i < x.size(); ++i) {
    out[2 * i] = x[i];
    out[2 * i + 1] = y[i];
  }
  return array;
}

py::array_t<double> PairsOf(double x, double y, std::size_t n) {
  return Pairs(std::vector<double>(n, x), std::vector<double>(n, y));
}

// One vectorised call of the function on the node's points: the BSDF at each.
std::vector<double> EvaluateAt(const py::function& bsdf, BsdfCoordinates coordinates, const NodePoints& points,
                               int number) {
  const std::size_t n = points.index.size();
  const py::object result =
      coordinates == BsdfCoordinates::kAngles
          ? bsdf(Constant(points.thetaI, n), Constant(points.phiI, n), Column(points.thetaS), Column(points.phiS))
          : bsdf(Pairs(points.betaX, points.betaY), PairsOf(points.beta0X, points.beta0Y, n));
  // Real numbers only: the cast to doubles would take None and other objects
  // as NaN, complex numbers as their real parts (with only numpy's warning),
  // and True as 1.
  const py::array given = py::module_::import("numpy").attr("asarray")(result);
  const char kind = given.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::value_error(fmt::format("The BSDF must give real numbers, one for each of the {} directions it is called "
                                      "with (or one for all), not {} (numpy's dtype {}).",
                                      n, std::string(py::str(py::repr(result))).substr(0, 80),
                                      std::string(py::str(given.dtype()))));
  }
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!values || (values.ndim() != 0 && !(values.ndim() == 1 && static_cast<std::size_t>(values.shape(0)) == n))) {
    throw py::value_error(fmt::format("The BSDF must give one number for each of the {} directions it is called with "
                                      "(an array of shape ({},), or one number for all), not {}.",
                                      n, n, std::string(py::str(py::repr(result))).substr(0, 80)));
  }
  std::vector<double> bsdfs(n);
  for (std::size_t i = 0; i < n; ++i) bsdfs[i] = values.ndim() == 0 ? values.data()[0] : values.data()[i];
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(bsdfs[i]) && bsdfs[i] >= 0) continue;
    throw py::value_error(fmt::format("The BSDF gives {} at theta_i {:g}, phi_i {:g}, theta_s {:.6g}, phi_s {:.6g} "
                                      "degrees (table {}); a BSDF is a finite number, 0 or more, in every direction.",
                                      bsdfs[i], points.thetaI, points.phiI, points.thetaS[i], points.phiS[i], number));
  }
  return bsdfs;
}

}  // namespace

tool::ModelParameters TabulatePythonBsdf(const py::function& bsdf, BsdfCoordinates coordinates, ScatterSide side,
                                         double maxAngle) {
  auto grids = std::make_shared<NodeGrids>();
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const double top = kQuarterTurn + NodePolarAngle(number);
    const NodePoints points = PointsOf(number, TabulatedIntensity::ThetaPoints(top), side);
    const std::vector<double> values = EvaluateAt(bsdf, coordinates, points, number);
    // The intensity per solid angle: the BSDF times the cosine to the normal.
    std::vector<double> grid(TabulatedIntensity::ThetaPoints(top).size() * TabulatedIntensity::kAzimuthPoints, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) grid[points.index[i]] = values[i] * points.cosine[i];
    grids->Add(NodePolarAngle(number), NodeAzimuthAngle(number),
               std::make_shared<TabulatedIntensity>(std::move(grid), top));
  }
  tool::ModelParameters parameters;
  parameters.kind = tool::ModelKind::kTabulated;
  parameters.side = side;
  parameters.maxAngle = maxAngle;
  parameters.tabulated = grids;
  return parameters;
}

}  // namespace tqln::python
