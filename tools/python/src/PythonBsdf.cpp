#include "tools/python/src/PythonBsdf.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tables/TableNumber.h"
#include "tools/python/src/Arrays.h"
#include "tools/tqln7316/synthesis/AdaptiveTabulation.h"
#include "tools/tqln7316/synthesis/TabulatedIntensity.h"

namespace tqln::python {
namespace {

using tool::ScatterSide;
using tool::TabulatedIntensity;

constexpr double kHalfTurn = 180.0;
constexpr double kFullTurn = 360.0;
// The half-space of a node ends at 90 degrees plus its incidence angle.
constexpr double kQuarterTurn = 90.0;
constexpr std::size_t kPoints = TabulatedIntensity::kAzimuthPoints;

// One node's grid, made before its build; the builder's thread only reads
// it.
class NodeGrid : public tool::TabulatedSource {
 public:
  NodeGrid(int number, std::shared_ptr<const TabulatedIntensity> grid) : number_(number), grid_(std::move(grid)) {}
  std::shared_ptr<const TabulatedIntensity> NodeIntensity(double polarDeg, double azimuthDeg) const override {
    if (polarDeg != NodePolarAngle(number_) || azimuthDeg != NodeAzimuthAngle(number_)) {
      throw std::logic_error(fmt::format("The grid of table {} serves its own node, not ({:g}, {:g}) degrees.", number_,
                                         polarDeg, azimuthDeg));
    }
    return grid_;
  }

 private:
  int number_;
  std::shared_ptr<const TabulatedIntensity> grid_;
};

double WrappedDegrees(double deg) {
  const double wrapped = std::fmod(deg, kFullTurn);
  return wrapped < 0 ? wrapped + kFullTurn : wrapped;
}

// A node as the function sees it: the plug-in's tilt about the node's ray
// (first quadrant: no mirror), and the sample's frame the directions are
// given in, for transmission seen from the back, (x, -y, -z), as
// measurements of transmitted scatter give them.
struct NodeView {
  int number = 0;
  RayFrame ray{};
  bool transmit = false;
  double mirrorY = 1;
  double thetaI = 0, phiI = 0, beta0X = 0, beta0Y = 0;  // the source and the specular point
};

NodeView ViewOf(int number, ScatterSide side) {
  const double p = NodePolarAngle(number) * kRadiansPerDegree, a = NodeAzimuthAngle(number) * kRadiansPerDegree;
  const double k[3] = {std::sin(p) * std::cos(a), std::sin(p) * std::sin(a), std::cos(p)};
  NodeView view;
  view.number = number;
  view.ray = MakeRayFrame(k[0], k[1], k[2], 0, 0, 1);
  view.transmit = side == ScatterSide::kTransmit;
  view.mirrorY = view.transmit ? -1.0 : 1.0;
  // The source lies opposite the passed ray's projection, on the front.
  view.thetaI = NodePolarAngle(number);
  view.phiI = NodePolarAngle(number) == 0 ? kHalfTurn
                                          : WrappedDegrees(std::atan2(-view.mirrorY * k[1], -k[0]) * kDegreesPerRadian);
  view.beta0X = k[0];
  view.beta0Y = view.mirrorY * k[1];
  return view;
}

// The cosines and sines of the grid's azimuths, whole degrees.
const std::array<std::pair<double, double>, kPoints>& Azimuths() {
  static const auto azimuths = [] {
    std::array<std::pair<double, double>, kPoints> a{};
    for (std::size_t c = 0; c < kPoints; ++c) {
      const double f = static_cast<double>(c) * (kFullTurn / kPoints) * kRadiansPerDegree;
      a[c] = {std::cos(f), std::sin(f)};
    }
    return a;
  }();
  return azimuths;
}

// The rings' points above the surface, in the sample's frame.
struct RingPoints {
  std::vector<std::size_t> index;  // into the rings' values, ring by ring and phi within
  std::vector<double> x, y, z;     // unit directions; z is the cosine to the normal, seen from the front
};

RingPoints PointsOf(const NodeView& view, const std::vector<double>& theta) {
  RingPoints points;
  const auto& azimuths = Azimuths();
  for (std::size_t i = 0; i < theta.size(); ++i) {
    const double t = theta[i] * kRadiansPerDegree;
    const double cosT = std::cos(t), sinT = std::sin(t);
    for (std::size_t c = 0; c < kPoints; ++c) {
      const auto [cosF, sinF] = azimuths[c];
      const Direction d = TiltDirection(view.ray, -(cosF * sinT), sinF * sinT, cosT);
      // Below the surface is the other side, which the plug-in never accepts.
      if (!(d.z >= 0)) continue;
      points.index.push_back(i * kPoints + c);
      points.x.push_back(d.x);
      points.y.push_back(view.mirrorY * d.y);
      points.z.push_back(d.z);
    }
  }
  return points;
}

double ThetaOf(const NodeView& view, double z) {
  return std::acos(std::clamp(view.transmit ? -z : z, -1.0, 1.0)) * kDegreesPerRadian;
}

double PhiOf(double x, double y) { return WrappedDegrees(std::atan2(y, x) * kDegreesPerRadian); }

py::array_t<double> Filled(std::size_t n, double value) {
  auto array = NewArray<double>({static_cast<py::ssize_t>(n)});
  std::fill(array.mutable_data(), array.mutable_data() + n, value);
  return array;
}

// The arguments of one vectorised call on the points.
py::tuple ArgumentsOf(BsdfCoordinates coordinates, const NodeView& view, const RingPoints& points) {
  const std::size_t n = points.index.size();
  if (coordinates == BsdfCoordinates::kAngles) {
    auto thetaS = NewArray<double>({static_cast<py::ssize_t>(n)}), phiS = NewArray<double>({static_cast<py::ssize_t>(n)});
    for (std::size_t i = 0; i < n; ++i) {
      thetaS.mutable_data()[i] = ThetaOf(view, points.z[i]);
      phiS.mutable_data()[i] = PhiOf(points.x[i], points.y[i]);
    }
    return py::make_tuple(Filled(n, view.thetaI), Filled(n, view.phiI), thetaS, phiS);
  }
  auto beta = NewArray<double>({static_cast<py::ssize_t>(n), 2}), beta0 = NewArray<double>({static_cast<py::ssize_t>(n), 2});
  for (std::size_t i = 0; i < n; ++i) {
    beta.mutable_data()[2 * i] = points.x[i];
    beta.mutable_data()[2 * i + 1] = points.y[i];
    beta0.mutable_data()[2 * i] = view.beta0X;
    beta0.mutable_data()[2 * i + 1] = view.beta0Y;
  }
  return py::make_tuple(beta, beta0);
}

// One vectorised call of the function on the points: the BSDF at each.
std::vector<double> EvaluateAt(const py::function& bsdf, BsdfCoordinates coordinates, const NodeView& view,
                               const RingPoints& points) {
  const std::size_t n = points.index.size();
  const py::object result = bsdf(*ArgumentsOf(coordinates, view, points));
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
                                      bsdfs[i], view.thetaI, view.phiI, ThetaOf(view, points.z[i]),
                                      PhiOf(points.x[i], points.y[i]), view.number));
  }
  return bsdfs;
}

}  // namespace

TabulatedNode TabulatePythonBsdf(const py::function& bsdf, BsdfCoordinates coordinates, ScatterSide side,
                                 double maxAngle, int number) {
  const NodeView view = ViewOf(number, side);
  // The intensity per solid angle: the BSDF times the cosine to the normal.
  const tool::RingEvaluation rings = [&](const std::vector<double>& theta) {
    const RingPoints points = PointsOf(view, theta);
    std::vector<double> intensity(theta.size() * kPoints, 0.0);
    // Rings wholly below the surface hold nothing to ask the function for.
    if (points.index.empty()) return intensity;
    const std::vector<double> values = EvaluateAt(bsdf, coordinates, view, points);
    for (std::size_t i = 0; i < values.size(); ++i) intensity[points.index[i]] = values[i] * points.z[i];
    return intensity;
  };
  const tool::AdaptiveIntensity grid = tool::TabulateAdaptively(rings, kQuarterTurn + NodePolarAngle(number));
  tool::ModelParameters parameters;
  parameters.kind = tool::ModelKind::kTabulated;
  parameters.side = side;
  parameters.maxAngle = maxAngle;
  TabulatedNode node;
  node.source.build = parameters;
  node.source.build.tabulated = std::make_shared<NodeGrid>(number, grid.grid);
  node.source.measure = parameters;
  node.source.measure.tabulated = std::make_shared<NodeGrid>(number, grid.reference);
  node.limited = grid.limited;
  return node;
}

}  // namespace tqln::python
