#include "tools/tqln7316/import/SyntheticMeasurement.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"

namespace tqln::tool {
namespace {

struct Vec3 {
  double x, y, z;
};

Vec3 FromAngles(double thetaDeg, double phiDeg) {
  const double t = thetaDeg * kRadiansPerDegree, p = phiDeg * kRadiansPerDegree;
  return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

double AngleBetween(const Vec3& a, const Vec3& b) {
  return tqln::AngleBetween(Direction{a.x, a.y, a.z}, Direction{b.x, b.y, b.z});
}

// Standard normal values by Box-Muller from the 64-bit Mersenne Twister,
// whose output the C++ standard fixes, so that a seed gives the same
// measurement with every standard library.
class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : engine_(seed) {}
  double Next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    // Uniform in (0, 1]: the logarithm needs a value above 0.
    const double u1 = (static_cast<double>(engine_() >> 11) + 1) * 0x1p-53;
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1p-53;
    const double r = std::sqrt(-2 * std::log(u1));
    spare_ = r * std::sin(2 * kPi * u2);
    hasSpare_ = true;
    return r * std::cos(2 * kPi * u2);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool hasSpare_ = false;
};

}  // namespace

namespace {

// The surface's BSDF with its model evaluated for the incidence: the model
// takes the specular point (the passed ray's projection) from the node.
double BsdfAt(const SyntheticSurface& surface, const NodeModel& node, const Vec3& source, const Vec3& d) {
  // Reflected and straight-through rays project onto the same point, and the
  // models take the cosine to the normal on either side.
  double value = node.Bsdf(d.x, d.y, std::fabs(d.z));
  if (surface.retroPeak > 0) {
    const double rx = d.x - source.x, ry = d.y - source.y;
    value += surface.retroPeak * std::exp(-0.5 * (rx * rx + ry * ry) / (surface.retroWidth * surface.retroWidth));
  }
  return value;
}

NodeModel ModelFor(const SyntheticSurface& surface, double thetaI, double phiI) {
  // The specular reflection leaves opposite the source.
  return ModelAt(surface.model, thetaI, phiI + 180);
}

}  // namespace

double SyntheticBsdf(const SyntheticSurface& surface, double thetaI, double phiI, double thetaS, double phiS) {
  return BsdfAt(surface, ModelFor(surface, thetaI, phiI), FromAngles(thetaI, phiI), FromAngles(thetaS, phiS));
}

std::vector<MeasuredIncidence> MakeSyntheticMeasurement(const SyntheticSettings& s) {
  NormalSource noise(s.seed);
  std::vector<MeasuredIncidence> out;
  const SyntheticGrid& grid = s.grid;
  const int rows = static_cast<int>(std::floor(grid.thetaMax / grid.thetaStep + 1e-9));
  const int columns = static_cast<int>(std::lround(360.0 / grid.phiStep));
  for (const auto& [thetaI, phiI] : s.incidences) {
    MeasuredIncidence m;
    m.sampleName = s.sampleName;
    m.thetaI = thetaI;
    m.phiI = thetaI == 0 ? 0.0 : WrapDegrees(phiI);
    const Vec3 source = FromAngles(thetaI, m.phiI);
    const NodeModel node = ModelFor(s.surface, thetaI, m.phiI);
    const Vec3 specular = grid.transmit ? Vec3{-source.x, -source.y, -source.z} : Vec3{-source.x, -source.y, source.z};
    const double specularPhi = WrapDegrees(m.phiI + 180);
    int line = 0;
    auto add = [&](double fromNormal, double phiS) {
      const double thetaS = grid.transmit ? 180 - fromNormal : fromNormal;
      // Directions on the hole's edge stay in, whatever the rounding of the angle.
      if (AngleBetween(FromAngles(thetaS, phiS), specular) < grid.hole * (1 - 1e-9)) return;
      const double exact = BsdfAt(s.surface, node, source, FromAngles(thetaS, phiS));
      m.samples.push_back(ScatterSample{thetaS, WrapDegrees(phiS), exact * (1 + s.noise * noise.Next()), ++line});
    };
    for (int r = 0; r <= rows; ++r) {
      const double fromNormal = r * grid.thetaStep;
      // The pole is one direction, whatever its azimuth.
      if (r == 0) {
        add(0, 0);
        continue;
      }
      if (grid.inPlane) {
        add(fromNormal, specularPhi);
        add(fromNormal, specularPhi + 180);
        continue;
      }
      for (int c = 0; c < columns; ++c) add(fromNormal, c * grid.phiStep);
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool WriteGoniometerFile(const MeasuredIncidence& m, bool transmit, const std::vector<std::string>& comments,
                         const std::string& path, std::string& reason) {
  std::ofstream out(path);
  if (!out) {
    reason = std::strerror(errno);
    return false;
  }
  for (const auto& c : comments) out << "# " << c << "\n";
  out << "#sample_name \"" << m.sampleName << "\"\n";
  out << "#format: theta phi " << (transmit ? "BTDF" : "BRDF") << "\n";
  out << fmt::format("#intheta {:g}\n#inphi {:g}\n", m.thetaI, m.phiI);
  for (const ScatterSample& sample : m.samples) {
    out << fmt::format("{:g} {:g} {:.4g}\n", sample.thetaS, sample.phiS, sample.bsdf);
  }
  out.close();
  if (!out) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tqln::tool
