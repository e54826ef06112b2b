#include "tools/tqln7316/synthesis/ParticleScatter.h"

#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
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

// A ring's integral of F, over the azimuth psi, runs through the pieces of
// the interpolation, each a cubic in t between two knots: the Gauss rule
// of kRingNodes points in t on a piece gives its integral to about 1e-12,
// wherever the ring's kernel 1 / sqrt((h - h0)(h1 - h)) is smooth over it,
// kRingMargin piece widths or more from h0 and h1 (the ring's nearest and
// farthest points from the reversed beam). Nearer, the pieces are
// integrated in psi, where the kernel is 1, with kRingPieceNodes points and
// no wider than kWidestRingPiece, so that the path through F stays smooth
// on each.
constexpr unsigned kRingNodes = 4;
using RingRule = boost::math::quadrature::gauss<double, kRingNodes>;
constexpr double kRingMargin = 4;
constexpr unsigned kRingPieceNodes = 4;
using RingPieceRule = boost::math::quadrature::gauss<double, kRingPieceNodes>;
constexpr double kWidestRingPiece = kPi / 8;
// Where the ring passes close to the reversed beam, t = sqrt(h0 + c psi^2 / 4)
// bends within about 2 sqrt(h0 / c) of psi = 0: the first piece is halved
// toward 0 down to that width, at most this often.
constexpr int kMostHalvings = 60;
// The substrate's reflectance around an arc, smooth in psi: Gauss-Legendre
// rules of 8 points on this many parts.
constexpr int kReflectanceParts = 8;
using ReflectanceRule = boost::math::quadrature::gauss<double, 8>;

// The Gauss points of a rule on [-1, 1] and their weights, both signs.
template <class Rule>
std::vector<std::pair<double, double>> NodesOf() {
  std::vector<std::pair<double, double>> nodes;
  const auto& x = Rule::abscissa();
  const auto& w = Rule::weights();
  for (std::size_t i = 0; i < x.size(); ++i) {
    nodes.emplace_back(x[i], w[i]);
    if (x[i] != 0) nodes.emplace_back(-x[i], w[i]);
  }
  return nodes;
}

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
  // The grid is symmetric about pi / 2: F on its second half comes from
  // the first half's angular functions, at the negated cosines.
  const std::size_t last = angles_.size() / 2;  // pi / 2
  std::vector<double> cosines(last + 1);
  for (std::size_t j = 0; j <= last; ++j) cosines[j] = std::cos(angles_[j]);
  // Each group's sums of F on both halves, of the scattering and extinction
  // cross-sections and of the particles.
  struct Group {
    std::vector<double> f, back;
    double scattering = 0, extinction = 0, count = 0;
  };
  const std::size_t groups = (bands.size() + kBandsPerGroup - 1) / kBandsPerGroup;
  std::vector<Group> sums(groups);
  // The largest spheres cost the most: they go first, so that no thread is
  // left with one of them at the end.
  ForEachOnThreads(groups, threads, [&](std::size_t index) {
    Group& group = sums[groups - 1 - index];
    group.f.assign(last + 1, 0.0);
    group.back.assign(last + 1, 0.0);
    const std::size_t first = (groups - 1 - index) * kBandsPerGroup;
    for (std::size_t b = first; b < std::min(bands.size(), first + kBandsPerGroup); ++b) {
      const double x = kPi * bands[b].diameter / settings.wavelength;
      const MieCoefficients c = MieCoefficientsOf(settings.index, x);
      const MieEfficiencies e = EfficienciesOf(c);
      const double area = kPi * bands[b].diameter * bands[b].diameter / 4;
      AddUnpolarisedIntensities(c, cosines, bands[b].perArea, group.f, &group.back);
      group.scattering += bands[b].perArea * (e.scattering * area);
      group.extinction += bands[b].perArea * (e.extinction * area);
      group.count += bands[b].perArea;
    }
  });
  values_.assign(angles_.size(), 0.0);
  double count = 0;
  for (const Group& group : sums) {
    for (std::size_t j = 0; j <= last; ++j) values_[j] += group.f[j];
    for (std::size_t j = 0; j < last; ++j) values_[angles_.size() - 1 - j] += group.back[j];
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
  std::vector<double> lnForward, lnBackward;  // ln F at the knots
  for (std::size_t j = 0; j <= last; ++j) {
    knots_.push_back(std::sin(0.5 * angles_[j]));
    lnForward.push_back(std::log(values_[j]));
    lnBackward.push_back(std::log(values_[angles_.size() - 1 - j]));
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
  // The cubic Hermite of each interval, from its ends' values and slopes.
  auto cubics = [&](const std::vector<double>& y, const std::vector<double>& d) {
    std::vector<Cubic> c;
    for (std::size_t j = 0; j < last; ++j) {
      const double h = knots_[j + 1] - knots_[j], rise = y[j + 1] - y[j];
      c.push_back({y[j], h * d[j], 3 * rise - h * (2 * d[j] + d[j + 1]), h * (d[j] + d[j + 1]) - 2 * rise});
    }
    return c;
  };
  forward_ = cubics(lnForward, slopes(lnForward, lnBackward));
  backward_ = cubics(lnBackward, slopes(lnBackward, lnForward));
  for (std::size_t j = 0; j < last; ++j) inverseWidths_.push_back(1 / (knots_[j + 1] - knots_[j]));
  // The knots in h = sin^2(gamma / 2) of the angle from the reversed
  // direction: t^2 on the backward half, 1 - t^2 on the forward one.
  for (const double t : knots_) reversedKnots_.push_back(t * t);
  for (std::size_t j = last; j-- > 0;) reversedKnots_.push_back(1 - knots_[j] * knots_[j]);
  // The rings' nodes: on each piece, in the order of h, the Gauss points in
  // its t with h and the weight w F |dh/dt| dt, |dh/dt| = 2 t.
  const auto nodes = NodesOf<RingRule>();
  for (std::size_t piece = 0; piece + 1 < reversedKnots_.size(); ++piece) {
    const bool backward = piece < last;
    const std::size_t j = backward ? piece : 2 * last - 1 - piece;
    const double mid = 0.5 * (knots_[j] + knots_[j + 1]), half = 0.5 * (knots_[j + 1] - knots_[j]);
    for (const auto& [x, w] : nodes) {
      const double t = mid + half * x;
      ringNodeH_.push_back(backward ? t * t : 1 - t * t);
      ringNodeWeight_.push_back(w * half * OnInterval(j, t, backward) * 2 * t);
    }
  }
  double narrowest = knots_.back();
  for (std::size_t j = 0; j < last; ++j) narrowest = std::min(narrowest, knots_[j + 1] - knots_[j]);
  bucketWidth_ = narrowest;
  inverseBucketWidth_ = 1 / narrowest;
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
  std::size_t j = buckets_[std::min(buckets_.size() - 1, static_cast<std::size_t>(t * inverseBucketWidth_))];
  // The product may round into the next bucket, whose start lies past t.
  while (j > 0 && knots_[j] > t) --j;
  while (j + 1 < intervals && knots_[j + 1] <= t) ++j;
  return OnInterval(j, t, backward);
}

double ParticleScatter::OnInterval(std::size_t j, double t, bool backward) const {
  const Cubic& c = backward ? backward_[j] : forward_[j];
  const double u = std::clamp((t - knots_[j]) * inverseWidths_[j], 0.0, 1.0);
  return std::exp(c[0] + u * (c[1] + u * (c[2] + u * c[3])));
}

double ParticleScatter::Mean(double gamma) const {
  const double g = std::clamp(gamma, 0.0, kPi);
  return g <= 0.5 * kPi ? Interpolate(std::sin(0.5 * g), false) : Interpolate(std::cos(0.5 * g), true);
}

double ParticleScatter::MeanFromReversed(double h) const {
  // Up to gamma = pi / 2 sqrt(h) is the backward half's t, beyond it
  // sqrt(1 - h) = cos(gamma / 2) the forward half's.
  return h < 0.5 ? Interpolate(std::sqrt(std::max(h, 0.0)), true) : Interpolate(std::sqrt(std::max(1 - h, 0.0)), false);
}

double ParticleScatter::AlongRing(double nearest, double spread, double end, const Weight& weight) const {
  auto weighted = [&](double h) { return weight ? MeanFromReversed(h) * weight(h) : MeanFromReversed(h); };
  // A ring around the reversed beam, or one of no size, keeps its distance.
  if (!(spread > 0)) return end * weighted(nearest);
  const double far = nearest + spread;
  const double half = std::sin(0.5 * end);
  const double last = end >= kPi ? far : std::min(far, nearest + spread * half * half);
  // psi of a point of the path, from the nearer of its ends.
  auto psiOf = [&](double h) {
    const double u = (h - nearest) / spread;
    return u <= 0.5 ? 2 * std::asin(std::sqrt(std::max(u, 0.0)))
                    : kPi - 2 * std::asin(std::sqrt(std::max((far - h) / spread, 0.0)));
  };
  auto alongPsi = [&](double psi) {
    const double s = std::sin(0.5 * psi);
    return weighted(nearest + spread * s * s);
  };
  const std::vector<double>& k = reversedKnots_;
  auto width = [&](std::size_t i) { return k[i + 1] - k[i]; };
  // The pieces from `first`, the one past h0, up to `interior` lie within
  // the margin of h0, and those from `stop` on within that of h1 or past
  // the end of an arc: psi takes them. Those between take the nodes.
  const std::size_t pieces = k.size() - 1;
  std::size_t first = static_cast<std::size_t>(std::upper_bound(k.begin(), k.end(), nearest) - k.begin());
  first = std::min(first, pieces);
  std::size_t interior = first;
  while (interior < pieces && k[interior] - nearest < kRingMargin * width(interior)) ++interior;
  // The last knot short of the end, then down to the margin from h1.
  std::size_t stop = static_cast<std::size_t>(std::upper_bound(k.begin(), k.end(), last) - k.begin());
  stop = stop == 0 ? 0 : stop - 1;
  while (stop > interior && far - k[stop] < kRingMargin * width(stop - 1)) --stop;
  stop = std::max(stop, interior);
  // Gauss in psi from a to b, in pieces no wider than kWidestRingPiece.
  double sum = 0;
  auto inPsi = [&](double a, double b) {
    if (!(b > a)) return;
    const int parts = static_cast<int>(std::ceil((b - a) / kWidestRingPiece));
    for (int p = 0; p < parts; ++p) {
      sum += RingPieceRule::integrate(alongPsi, a + (b - a) * p / parts, a + (b - a) * (p + 1) / parts);
    }
  };
  // From psi = a through the knots k[i], i from `from` to before `to`, that
  // lie short of the end, then to b.
  auto throughKnots = [&](double a, std::size_t from, std::size_t to, double b) {
    for (std::size_t i = from; i < to && k[i] < last; ++i) {
      const double c = psiOf(k[i]);
      inPsi(a, c);
      a = c;
    }
    inPsi(a, b);
  };
  const bool hasInterior = stop > interior;
  // The first stretch from psi = 0 is halved toward 0 where the path bends.
  double start = 0;
  if (nearest > 0) {
    const double firstKnot = first < k.size() && k[first] < last ? psiOf(k[first]) : end;
    const double bend = 2 * std::sqrt(nearest / spread);
    double cut = firstKnot;
    for (int i = 0; i < kMostHalvings && 0.5 * cut > bend; ++i) cut *= 0.5;
    for (; cut < firstKnot && cut * 2 <= firstKnot; cut *= 2) {
      inPsi(start, cut);
      start = cut;
    }
  }
  if (!hasInterior) {
    throughKnots(start, first, k.size(), end);
    return sum;
  }
  throughKnots(start, first, interior, psiOf(k[interior]));
  const std::size_t begin = interior * kRingNodes, finish = stop * kRingNodes;
  if (weight) {
    for (std::size_t n = begin; n < finish; ++n) {
      const double h = ringNodeH_[n];
      sum += ringNodeWeight_[n] / std::sqrt((h - nearest) * (far - h)) * weight(h);
    }
  } else {
    // Two sums side by side, which the compiler turns into vector square
    // roots and divisions, the most of a ring's cost.
    const double* hs = ringNodeH_.data();
    const double* ws = ringNodeWeight_.data();
    double lanes[2] = {0, 0};
    std::size_t n = begin;
    for (; n + 1 < finish; n += 2) {
      for (std::size_t l = 0; l < 2; ++l) lanes[l] += ws[n + l] / std::sqrt((hs[n + l] - nearest) * (far - hs[n + l]));
    }
    if (n < finish) lanes[0] += ws[n] / std::sqrt((hs[n] - nearest) * (far - hs[n]));
    sum += lanes[0] + lanes[1];
  }
  throughKnots(psiOf(k[stop]), stop + 1, k.size(), end);
  return sum;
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

ParticleRing ParticleRingOf(const ParticleScatter& scatter, const ParticleIncidence& in, double theta, double cosTheta,
                            double sinTheta) {
  ParticleRing ring;
  ring.cosTheta = cosTheta;
  ring.sinTheta = sinTheta;
  ring.cosP = -in.inZ;
  ring.sinP = std::sqrt(std::max(0.0, 1 - ring.cosP * ring.cosP));
  const double s = std::sin(0.5 * theta - std::atan2(ring.sinP, ring.cosP));
  ring.nearest = s * s;
  ring.spread = 2 * sinTheta * ring.sinP * ring.cosP;
  ring.alongAxis = scatter.Mean(theta);
  ring.scale = scatter.PerArea() / (scatter.Wavenumber2() * ring.cosP);
  return ring;
}

double ParticleIntensityOnRing(const ParticleScatter& scatter, const Substrate& substrate, const ParticleIncidence& in,
                               const ParticleRing& ring, double tilt) {
  // spread sin^2(psi / 2) = sin(theta) cos(P) (sin(P) - tilt), which keeps
  // its digits near psi = 0.
  const double h = ring.nearest + ring.sinTheta * ring.cosP * (ring.sinP - tilt);
  const double direct = scatter.MeanFromReversed(h), mirrored = ring.alongAxis;
  const double rs = substrate.At(ring.cosTheta * ring.cosP + ring.sinTheta * tilt), ri = in.reflectanceIn;
  const double paths = direct + ri * mirrored + rs * mirrored + ri * rs * direct;
  return ring.scale * paths;
}

double ParticleRingIntensity(const ParticleScatter& scatter, const Substrate& substrate, const ParticleIncidence& in,
                             const ParticleRing& ring, double halfWidth) {
  const double ri = in.reflectanceIn, mirrored = ring.alongAxis;
  double paths = 0;
  if (!substrate.material) {
    // F(g1) (1 + R_i R_s) and F(theta) (R_i + R_s), R_s the same all around.
    const double rs = substrate.reflectance;
    const double direct = scatter.AlongRing(ring.nearest, ring.spread, halfWidth);
    paths = direct + ri * mirrored * halfWidth + rs * mirrored * halfWidth + ri * rs * direct;
  } else {
    // The height is linear in h: cos(psi) = 1 - 2 (h - nearest) / spread.
    auto height = [&](double h) {
      const double cosPsi = ring.spread > 0 ? 1 - 2 * (h - ring.nearest) / ring.spread : 1.0;
      return ring.cosTheta * ring.cosP + ring.sinTheta * ring.sinP * cosPsi;
    };
    const double direct = scatter.AlongRing(ring.nearest, ring.spread, halfWidth,
                                            [&](double h) { return 1 + ri * substrate.At(height(h)); });
    // R_s along the arc, smooth in psi.
    auto rsAt = [&](double psi) {
      return substrate.At(ring.cosTheta * ring.cosP + ring.sinTheta * ring.sinP * std::cos(psi));
    };
    double reflected = 0;
    for (int p = 0; p < kReflectanceParts; ++p) {
      reflected += ReflectanceRule::integrate(rsAt, halfWidth * p / kReflectanceParts,
                                              halfWidth * (p + 1) / kReflectanceParts);
    }
    paths = direct + ri * mirrored * halfWidth + mirrored * reflected;
  }
  // Both halves of the ring.
  return 2 * ring.scale * paths;
}

}  // namespace tqln::tool
