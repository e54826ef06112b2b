#include "tools/tqln7316/synthesis/ParticleScatter.h"

#include <algorithm>
#include <boost/math/interpolators/cubic_hermite.hpp>
#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/analysis/Workers.h"
#include "tools/tqln7316/synthesis/Mie.h"
#include "tools/tqln7316/synthesis/RayleighRice.h"

namespace tqln::tool {
namespace {

// The grid's step at 0 and pi, over the largest size parameter: a tenth of
// the width of the largest particles' forward peak (its first dark ring
// lies at 3.83 / x); the step grows by kGridGrowth a step up to kWidestStep.
constexpr double kFinestStepTimesSize = 0.1;
constexpr double kGridGrowth = 1.03;
constexpr double kWidestStep = 0.25 * kRadiansPerDegree;
// Size bands are summed in groups of this many, each group on its own and
// the groups in order, so that the sums do not depend on the threads.
constexpr std::size_t kBandsPerGroup = 16;

// The angle between two unit vectors, exact near 0 and pi where the
// arccosine of their dot product loses half the digits.
double AngleBetween(double ax, double ay, double az, double bx, double by, double bz) {
  const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz);
}

}  // namespace

// ln F, cubic between the grid's points with slopes from the three points
// around each (the two at each end have F' = 0: F is even about 0 and pi).
struct ParticleScatterInterpolation {
  boost::math::interpolators::cubic_hermite<std::vector<double>> spline;
};

std::vector<double> ScatteringAngleGrid(double largestSizeParameter) {
  const double finest = std::min(kWidestStep, kFinestStepTimesSize / largestSizeParameter);
  // The first half from 0, mirrored about pi / 2 for the second.
  std::vector<double> half{0.0};
  const double middle = 0.5 * kPi;
  for (double step = finest; half.back() < middle; step = std::min(kWidestStep, step * kGridGrowth)) {
    half.push_back(half.back() + step);
  }
  half.back() = middle;
  // A last step much shorter than the one before it would crowd the middle.
  if (half.size() > 2 && middle - half[half.size() - 2] < 0.5 * kWidestStep) half.erase(half.end() - 2);
  std::vector<double> grid = half;
  for (std::size_t i = half.size() - 1; i-- > 0;) grid.push_back(kPi - half[i]);
  grid.back() = kPi;
  return grid;
}

ParticleScatter::ParticleScatter(const ParticleSettings& settings, unsigned threads) : settings_(settings) {
  const double k = 2 * kPi / settings.wavelength;
  wavenumber2_ = k * k;
  coverage_ = AreaCoverage(settings.sizes);
  const std::vector<SizeBand> bands = SizeBands(settings.sizes, settings.wavelength);
  angles_ = ScatteringAngleGrid(kPi * settings.sizes.largest / settings.wavelength);
  std::vector<double> cosines(angles_.size());
  for (std::size_t j = 0; j < angles_.size(); ++j) cosines[j] = std::cos(angles_[j]);
  // Each group's sums of F, of the scattering and extinction cross-sections
  // and of the particles.
  struct Group {
    std::vector<double> f;
    double scattering = 0, extinction = 0, count = 0;
  };
  const std::size_t groups = (bands.size() + kBandsPerGroup - 1) / kBandsPerGroup;
  std::vector<Group> sums(groups);
  // The largest spheres cost the most: they go first, so that no thread is
  // left with one of them at the end.
  ForEachOnThreads(groups, threads, [&](std::size_t index) {
    Group& group = sums[groups - 1 - index];
    group.f.assign(angles_.size(), 0.0);
    const std::size_t first = (groups - 1 - index) * kBandsPerGroup;
    for (std::size_t b = first; b < std::min(bands.size(), first + kBandsPerGroup); ++b) {
      const double x = kPi * bands[b].diameter / settings.wavelength;
      const MieCoefficients c = MieCoefficientsOf(settings.index, x);
      const MieEfficiencies e = EfficienciesOf(c);
      const double area = kPi * bands[b].diameter * bands[b].diameter / 4;
      AddUnpolarisedIntensities(c, cosines, bands[b].perArea, group.f);
      group.scattering += bands[b].perArea * (e.scattering * area);
      group.extinction += bands[b].perArea * (e.extinction * area);
      group.count += bands[b].perArea;
    }
  });
  values_.assign(angles_.size(), 0.0);
  double count = 0;
  for (const Group& group : sums) {
    for (std::size_t j = 0; j < values_.size(); ++j) values_[j] += group.f[j];
    scattering_ += group.scattering;
    extinction_ += group.extinction;
    count += group.count;
  }
  perArea_ = count;
  // The mean particle's.
  if (count > 0) {
    for (double& v : values_) v /= count;
    scattering_ /= count;
    extinction_ /= count;
  }
  // Slopes of ln F from the parabola through each point and its two
  // neighbours.
  const std::size_t n = angles_.size();
  std::vector<double> x = angles_, y(n), slope(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) y[j] = std::log(values_[j]);
  for (std::size_t j = 1; j + 1 < n; ++j) {
    const double h0 = x[j] - x[j - 1], h1 = x[j + 1] - x[j];
    const double d0 = (y[j] - y[j - 1]) / h0, d1 = (y[j + 1] - y[j]) / h1;
    slope[j] = (h1 * d0 + h0 * d1) / (h0 + h1);
  }
  interpolation_ = std::make_shared<const ParticleScatterInterpolation>(
      ParticleScatterInterpolation{{std::move(x), std::move(y), std::move(slope)}});
}

double ParticleScatter::Mean(double gamma) const {
  return std::exp(interpolation_->spline(std::clamp(gamma, 0.0, kPi)));
}

double Substrate::At(double cosTheta) const { return material ? UnpolarisedReflectance(index, cosTheta) : reflectance; }

double ParticleIntensity(const ParticleScatter& scatter, const Substrate& substrate, const ParticleIncidence& in,
                         double dx, double dy, double dz) {
  // Lit by the beam: g1 toward d, g3 toward d's mirror image (the particle
  // seen in the substrate); lit by the reflected beam, whose direction is
  // the beam's mirrored, g2 = g3 and g4 = g1.
  const double direct = scatter.Mean(AngleBetween(in.inX, in.inY, in.inZ, dx, dy, dz));
  const double mirrored = scatter.Mean(AngleBetween(in.inX, in.inY, -in.inZ, dx, dy, dz));
  const double rs = substrate.At(dz), ri = in.reflectanceIn;
  const double paths = direct + ri * mirrored + rs * mirrored + ri * rs * direct;
  return scatter.PerArea() / (scatter.Wavenumber2() * -in.inZ) * paths;
}

}  // namespace tqln::tool
