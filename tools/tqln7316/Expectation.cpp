#include "tools/tqln7316/Expectation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>
#include <tuple>

#include "scatter/Angles.h"
#include "scatter/HostRandom.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/HostBlock.h"

namespace tqln::tool {
namespace {

constexpr int kDrawValues = kRandMax;  // the nonzero values of a draw, 1 to 32767
constexpr double kFullTurn = 360.0;
constexpr double kPooledBinWidth = 0.1;  // degrees
// Values this close below a full turn are the direction of 0.
constexpr double kTurnSnap = 1e-9;
// Values closer than this (degrees) are one: the angle and azimuth read back
// from a direction carry rounding of about 1e-13 degrees, and a bin edge
// between two such values would split rays of either at random.
constexpr double kSameValue = 1e-9;
// Both draws of an attempt are nonzero with this chance; a zero restarts.
constexpr double kNonzeroDraws = (32767.0 / 32768.0) * (32767.0 / 32768.0);

// The angle from the incoming ray of a candidate drawn with scatter angle
// theta, and whether its azimuth comes out turned by half a turn. Up to 90
// degrees the tilt keeps theta; beyond, S = sqrt(1 - s2) inside the cone
// limit folds the direction forward, and a negative sine turns the azimuth.
struct Observed {
  double angle;
  bool turned;
};
Observed ObservedAngle(double theta) {
  if (theta >= 0 && theta <= 90) return {theta, false};
  const double r = theta * kRadiansPerDegree;
  const double s = std::sin(r);
  const double s2 = s * s;
  const double c = s2 <= kConeLimit ? std::sqrt(1 - s2) : std::cos(r);
  return {std::atan2(std::fabs(s), c) * kDegreesPerRadian, s < 0};
}

// One scatter angle a table can give, with its weight and where its azimuth
// comes from.
struct AngleAtom {
  double angle;
  double mass;
  int table;  // index among the neighbours
  int row;    // the azimuth row the sampler takes
  bool turned;
};

// The share of the 32,767 azimuth draws of a row that give a number; the
// others restart the attempt.
double FiniteShare(const float (&row)[kAzimuthColumnCount]) {
  if (std::all_of(std::begin(row), std::end(row), [](float v) { return std::isfinite(v); })) return 1.0;
  int finite = 0;
  for (int j = 1; j <= kDrawValues; ++j) finite += std::isfinite(AzimuthAngle(row, 360 * UnitDraw(j))) ? 1 : 0;
  return static_cast<double>(finite) / kDrawValues;
}

// Values and weights, sorted and merged, cut into bins of about `binMass`
// each that meet halfway between neighbouring values.
void MakeBins(std::vector<std::pair<double, double>>& atoms, double binMass, AzimuthBins& bins) {
  std::sort(atoms.begin(), atoms.end());
  bins.edges.clear();
  bins.masses.clear();
  double total = 0;
  for (const auto& a : atoms) total += a.second;
  bins.share = total;
  if (atoms.empty() || !(total > 0)) {
    bins.masses.push_back(0);
    return;
  }
  double inBin = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    inBin += atoms[i].second;
    const bool last = i + 1 == atoms.size();
    if (!last && atoms[i + 1].first - atoms[i].first < kSameValue) continue;  // the same value
    if (!last && inBin >= binMass * total) {
      bins.edges.push_back(0.5 * (atoms[i].first + atoms[i + 1].first));
      bins.masses.push_back(inBin / total);
      inBin = 0;
    }
  }
  bins.masses.push_back(inBin / total);
}

}  // namespace

std::size_t AzimuthBins::BinOf(double azimuth) const {
  return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), azimuth) - edges.begin());
}

double NormalisedAzimuth(double degrees) {
  double r = std::fmod(degrees, kFullTurn);
  if (r < 0) r += kFullTurn;
  if (r >= kFullTurn - kTurnSnap) r = 0;
  return r;
}

std::size_t DirectionExpectation::AngleBinOf(double angle) const {
  return static_cast<std::size_t>(std::upper_bound(angleEdges.begin(), angleEdges.end(), angle) - angleEdges.begin());
}

double DirectionExpectation::AngleQuantile(double fraction) const {
  double sum = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    sum += angleMasses[i];
    // A whole-number share may land a rounding short of its bin.
    if (sum >= fraction - 1e-12) return angles[i];
  }
  return angles.empty() ? NAN : angles.back();
}

double DirectionExpectation::AngleCdf(double angle) const {
  double sum = 0;
  for (std::size_t i = 0; i < angles.size() && angles[i] <= angle; ++i) sum += angleMasses[i];
  return sum;
}

DirectionExpectation ExpectDirections(const ScatterTableSet& set, const IncidenceCell& cell, unsigned threads) {
  DirectionExpectation e;
  if (!cell.onGrid) return e;
  struct Source {
    int position;
    double finite[kAzimuthRowCount];  // FiniteShare of each row, -1 until needed
  };
  std::vector<Source> sources;
  std::vector<AngleAtom> atoms;
  for (const Neighbour& nb : cell.neighbours) {
    if (!(nb.weight > 0)) continue;
    NeighbourExpectation n;
    n.number = nb.number;
    n.weight = nb.weight;
    n.exists = nb.exists;
    if (!nb.exists) {
      e.refusedByChoiceShare += nb.weight;
      e.neighbours.push_back(n);
      continue;
    }
    const int index = static_cast<int>(e.neighbours.size());
    Source source{TablePosition(nb.number), {}};
    std::fill(std::begin(source.finite), std::end(source.finite), -1.0);
    const PolarRow& p = set.polar[source.position];
    double valid = 0;
    const std::size_t first = atoms.size();
    for (int i = 1; i <= kDrawValues; ++i) {
      const double theta = PolarScatterAngle(p, 100 * UnitDraw(i));
      const int row = AzimuthRowFor(theta);
      if (row < 0) continue;  // the sampler restarts on this angle
      double& f = source.finite[row];
      if (f < 0) f = FiniteShare(set.azimuth[source.position][row]);
      if (f == 0) continue;
      valid += f;
      const Observed o = ObservedAngle(theta);
      atoms.push_back({o.angle, f, index, row, o.turned});
    }
    // Every attempt restarts with the chance 1 - success; a call has
    // kMaxRestarts + 1 attempts.
    const double success = valid / kDrawValues * kNonzeroDraws;
    n.badDraws = 1 - valid / kDrawValues;
    n.acceptance = -std::expm1(static_cast<double>(kMaxRestarts + 1) * std::log1p(-success));
    e.acceptedShare += nb.weight * n.acceptance;
    e.refusedBySamplerShare += nb.weight * (1 - n.acceptance);
    // Within the table the accepted angles are the valid draws, each as
    // likely as its row's share of finite azimuths.
    for (std::size_t a = first; a < atoms.size(); ++a) atoms[a].mass *= nb.weight * n.acceptance / valid;
    e.neighbours.push_back(n);
    sources.push_back(source);
  }
  if (!(e.acceptedShare > 0)) return e;
  for (AngleAtom& a : atoms) a.mass /= e.acceptedShare;
  const double incidence = cell.incidence.polar;

  std::sort(atoms.begin(), atoms.end(), [](const AngleAtom& x, const AngleAtom& y) { return x.angle < y.angle; });
  // Components of each band's azimuth: (band, neighbour, row, turned) -> weight.
  std::map<std::tuple<int, int, int, bool>, double> components;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const AngleAtom& a = atoms[i];
    if (e.angles.empty() || a.angle - e.angles.back() >= kSameValue) {
      if (!e.angles.empty()) e.angleEdges.push_back(0.5 * (e.angles.back() + a.angle));
      e.angles.push_back(a.angle);
      e.angleMasses.push_back(0);
      e.angleBand.push_back(static_cast<signed char>(a.angle < kAxisAngle ? -1 : AzimuthRowFor(a.angle)));
    }
    e.angleMasses.back() += a.mass;
    if (a.angle >= 90 - incidence) e.mayFallBelowSurface = true;
    const int band = e.angleBand.back();
    if (band >= 0) components[{band, a.table, a.row, a.turned}] += a.mass;
  }

  // Index of each existing neighbour among the sources.
  std::vector<int> sourceOf(e.neighbours.size(), -1);
  for (std::size_t i = 0, s = 0; i < e.neighbours.size(); ++i) {
    if (e.neighbours[i].exists) sourceOf[i] = static_cast<int>(s++);
  }
  // Every ray off the axis, pooled into fixed bins of 0.1 degrees shifted by
  // half a bin, so that round azimuths lie inside one.
  const int pooledBins = static_cast<int>(std::lround(kFullTurn / kPooledBinWidth));
  for (int k = 0; k < pooledBins; ++k) e.pooled.edges.push_back((k + 0.5) * kPooledBinWidth);
  e.pooled.masses.assign(e.pooled.edges.size() + 1, 0.0);
  // Bands are independent of each other: built on several threads.
  std::array<std::vector<double>, kAzimuthRowCount> pooledOfBand;
  auto buildBand = [&](int band) {
    std::vector<std::pair<double, double>> bandAtoms;
    for (auto it = components.lower_bound({band, -1, -1, false}); it != components.end() && std::get<0>(it->first) == band;
         ++it) {
      const auto [b, table, row, turned] = it->first;
      const Source& source = sources[static_cast<std::size_t>(sourceOf[static_cast<std::size_t>(table)])];
      const float(&q)[kAzimuthColumnCount] = set.azimuth[source.position][row];
      const double each = it->second / (source.finite[row] * kDrawValues);
      for (int j = 1; j <= kDrawValues; ++j) {
        const double phi = AzimuthAngle(q, 360 * UnitDraw(j));
        if (!std::isfinite(phi)) continue;
        bandAtoms.emplace_back(NormalisedAzimuth(turned ? phi + 180 : phi), each);
      }
    }
    std::vector<double>& pooled = pooledOfBand[static_cast<std::size_t>(band)];
    if (!bandAtoms.empty()) {
      pooled.assign(e.pooled.masses.size(), 0.0);
      for (const auto& [phi, mass] : bandAtoms) pooled[e.pooled.BinOf(phi)] += mass;
    }
    MakeBins(bandAtoms, 1.0 / kAzimuthBinsPerBand, e.bands[static_cast<std::size_t>(band)]);
  };
  std::atomic<int> nextBand{0};
  std::vector<std::thread> builders;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    builders.emplace_back([&] {
      for (int band = nextBand++; band < kAzimuthRowCount; band = nextBand++) buildBand(band);
    });
  }
  for (auto& b : builders) b.join();
  for (const std::vector<double>& pooled : pooledOfBand) {
    for (std::size_t i = 0; i < pooled.size(); ++i) e.pooled.masses[i] += pooled[i];
  }
  const double pooledTotal = std::accumulate(e.pooled.masses.begin(), e.pooled.masses.end(), 0.0);
  e.pooled.share = pooledTotal;
  if (pooledTotal > 0) {
    for (double& m : e.pooled.masses) m /= pooledTotal;
  }
  return e;
}

DirectionFrame::DirectionFrame(const double (&k)[3], const Incidence& incidence)
    : sl_(incidence.sl), sm_(incidence.sm) {
  const double l = k[0], m = k[1], n = k[2];
  const double g = std::sqrt(n * n + l * l);
  k_[0] = l;
  k_[1] = m;
  k_[2] = n;
  u1_[0] = n / g;
  u1_[1] = 0;
  u1_[2] = -l / g;
  u2_[0] = -l * m / g;
  u2_[1] = g;
  u2_[2] = -m * n / g;
}

double DirectionFrame::Angle(const double (&d)[3]) const { return AngleBetween(k_, d); }

double DirectionFrame::Azimuth(const double (&d)[3]) const {
  const double a = d[0] * u1_[0] + d[1] * u1_[1] + d[2] * u1_[2];
  const double b = d[0] * u2_[0] + d[1] * u2_[1] + d[2] * u2_[2];
  // a = -cos(phi) sin(theta) sl and b = sin(phi) sin(theta) sm.
  return NormalisedAzimuth(std::atan2(b * sm_, -a * sl_) * kDegreesPerRadian);
}

}  // namespace tqln::tool
