#include "tools/tqln7316/synthesis/ParticleScatter.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/parallel/Workers.h"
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

}  // namespace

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
  // The halves' knots in t, and ln F with its slope in t from the
  // parabola through each point and its two neighbours; at t = 0 the slope
  // is 0 (F is even), at pi / 2 the neighbour beyond lies in the other half,
  // at t = sqrt(1 - t^2) of its own.
  const std::size_t last = angles_.size() / 2;  // pi / 2
  for (std::size_t j = 0; j <= last; ++j) {
    knots_.push_back(std::sin(0.5 * angles_[j]));
    forward_.push_back(std::log(values_[j]));
    backward_.push_back(std::log(values_[angles_.size() - 1 - j]));
  }
  auto slopes = [&](const std::vector<double>& y, const std::vector<double>& other) {
    std::vector<double> slope(y.size(), 0.0);
    for (std::size_t j = 1; j <= last; ++j) {
      const bool middle = j == last;
      const double beyondT = middle ? std::sqrt(1 - knots_[last - 1] * knots_[last - 1]) : knots_[j + 1];
      const double beyondY = middle ? other[last - 1] : y[j + 1];
      const double h0 = knots_[j] - knots_[j - 1], h1 = beyondT - knots_[j];
      const double d0 = (y[j] - y[j - 1]) / h0, d1 = (beyondY - y[j]) / h1;
      slope[j] = (h1 * d0 + h0 * d1) / (h0 + h1);
    }
    return slope;
  };
  forwardSlope_ = slopes(forward_, backward_);
  backwardSlope_ = slopes(backward_, forward_);
  double narrowest = knots_.back();
  for (std::size_t j = 0; j < last; ++j) narrowest = std::min(narrowest, knots_[j + 1] - knots_[j]);
  bucketWidth_ = narrowest;
  const auto bucketCount = static_cast<std::size_t>(std::ceil(knots_.back() / bucketWidth_)) + 1;
  buckets_.resize(bucketCount);
  std::size_t interval = 0;
  for (std::size_t b = 0; b < bucketCount; ++b) {
    const double start = b * bucketWidth_;
    while (interval + 2 < knots_.size() && knots_[interval + 1] <= start) ++interval;
    buckets_[b] = static_cast<unsigned>(interval);
  }
}

double ParticleScatter::Interpolate(double t, bool backward) const {
  const std::size_t intervals = knots_.size() - 1;
  std::size_t j = buckets_[std::min(buckets_.size() - 1, static_cast<std::size_t>(t / bucketWidth_))];
  while (j + 1 < intervals && knots_[j + 1] <= t) ++j;
  const std::vector<double>& y = backward ? backward_ : forward_;
  const std::vector<double>& d = backward ? backwardSlope_ : forwardSlope_;
  const double h = knots_[j + 1] - knots_[j];
  const double u = std::clamp((t - knots_[j]) / h, 0.0, 1.0), v = 1 - u;
  // The cubic Hermite basis.
  const double value = (y[j] * (1 + 2 * u) + d[j] * h * u) * v * v + (y[j + 1] * (3 - 2 * u) - d[j + 1] * h * v) * u * u;
  return std::exp(value);
}

double ParticleScatter::Mean(double gamma) const {
  const double g = std::clamp(gamma, 0.0, kPi);
  return g <= 0.5 * kPi ? Interpolate(std::sin(0.5 * g), false) : Interpolate(std::cos(0.5 * g), true);
}

double ParticleScatter::MeanBetween(double ax, double ay, double az, double bx, double by, double bz) const {
  const double mx = ax - bx, my = ay - by, mz = az - bz, px = ax + bx, py = ay + by, pz = az + bz;
  const double apart = mx * mx + my * my + mz * mz, together = px * px + py * py + pz * pz;
  // |a - b| = 2 sin(gamma / 2) and |a + b| = 2 cos(gamma / 2).
  return apart <= together ? Interpolate(0.5 * std::sqrt(apart), false) : Interpolate(0.5 * std::sqrt(together), true);
}

double Substrate::At(double cosTheta) const { return material ? UnpolarisedReflectance(index, cosTheta) : reflectance; }

double ParticleIntensity(const ParticleScatter& scatter, const Substrate& substrate, const ParticleIncidence& in,
                         double dx, double dy, double dz) {
  // Lit by the beam: g1 toward d, g3 toward d's mirror image (the particle
  // seen in the substrate); lit by the reflected beam, whose direction is
  // the beam's mirrored, g2 = g3 and g4 = g1.
  const double direct = scatter.MeanBetween(in.inX, in.inY, in.inZ, dx, dy, dz);
  const double mirrored = scatter.MeanBetween(in.inX, in.inY, -in.inZ, dx, dy, dz);
  const double rs = substrate.At(dz), ri = in.reflectanceIn;
  const double paths = direct + ri * mirrored + rs * mirrored + ri * rs * direct;
  return scatter.PerArea() / (scatter.Wavenumber2() * -in.inZ) * paths;
}

}  // namespace tqln::tool
