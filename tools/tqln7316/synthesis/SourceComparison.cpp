/*
 * Measures how far a node's table-based scatter lies from the source it was built from, once for
 * the tables' own expected distribution and once for traced rays. CompareWithSource drives it:
 * scatter angles come first, then azimuths in bands below and from 50 degrees, and last a verdict
 * drawn from the bands. The steps share one SourceComparison, so the order matters: the angle
 * steps read its source distribution and ray count, and the verdict reads the bands filled before
 * it. WideAzimuthTally collects, ray by ray, the counts that the bands from 50 degrees need.
 */
#include "tools/tqln7316/synthesis/SourceComparison.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "plugin/ScatterCall.h"
#include "scatter/ChooseScatterTable.h"
#include "stats/Statistics.h"
#include "tools/tqln7316/synthesis/ModelBsdf.h"

namespace tqln::tool {
namespace {

// Mean and rms of a distribution on the expectation's angles.
void Moments(const std::vector<double>& angles, const std::vector<double>& weights, double& mean, double& rms) {
  // The weights need not sum to 1, so masses and raw ray counts both serve. The rms is taken about
  // zero, not about the mean: angles 1 and 3 with equal weights give a mean of 2 and an rms of
  // sqrt(5), about 2.24.
  double total = 0, first = 0, second = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    total += weights[i];
    first += weights[i] * angles[i];
    second += weights[i] * angles[i] * angles[i];
  }
  mean = total > 0 ? first / total : 0;
  rms = total > 0 ? std::sqrt(second / total) : 0;
}

// NaN marks a ratio that has no positive denominator, so it can't be mistaken for a real 0.
double Ratio(double a, double b) { return b > 0 ? a / b : NAN; }

constexpr double kFullTurn = 360.0;

// The binned distance of observed counts from a continuous CDF: the
// largest miss at the edges where consecutive bins meet.
template <class Cdf>
double BinnedDistance(const std::vector<double>& edges, const std::uint64_t* counts, std::uint64_t n, const Cdf& cdf) {
  // Reads one count per edge. With counts 30 and 70, n = 100 and a CDF of 0.25 at the edge between
  // them, the distance is |0.30 - 0.25| = 0.05. n is a divisor and must not be 0.
  double distance = 0;
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    cumulative += counts[i];
    distance = std::max(distance, std::fabs(static_cast<double>(cumulative) / static_cast<double>(n) - cdf(edges[i])));
  }
  return distance;
}

// The model's azimuth CDF over the scatter angles [lo, hi), or none where
// it puts nothing there.
std::optional<CumulativeDistribution> ModelAzimuths(const NodeModel& model, double lo, double hi) {
  // A range that reaches past the source's top is cut there, so the CDF covers only angles the
  // source can have; one that starts at or beyond the top has no distribution.
  const double top = std::min(hi, SourceTop(model));
  if (!(top > lo)) return std::nullopt;
  CumulativeDistribution azimuths = AzimuthDistribution(model, lo, top);
  if (!(azimuths.Total() > 0)) return std::nullopt;
  return azimuths;
}

AzimuthBandComparison CompareBand(double lo, double hi, const std::vector<double>& edges,
                                  const std::uint64_t* counts, std::uint64_t n, const CumulativeDistribution& model) {
  AzimuthBandComparison band;
  band.lo = lo;
  band.hi = hi;
  band.rays = n;
  band.raysDistance = BinnedDistance(edges, counts, n, [&](double x) { return model.Cdf(x); });
  // The bound depends on the number of rays, so bands with different counts are comparable only
  // through their excess over it.
  band.bound = stats::KolmogorovSmirnovCriticalValue(n, stats::kSignificance);
  return band;
}

// How far beyond its bound a band lies; the worst band is the largest.
double Excess(const AzimuthBandComparison& band) { return band.raysDistance - band.bound; }

// The 1-degree bands below 50 degrees, each against the model and, from the
// expectation's own masses, the tables' against the model.
void CompareBelow50(const NodeModel& model, const DirectionExpectation& e, const TraceTallies& t, SourceComparison& c) {
  for (int row = 0; row < kLastAzimuthRow; ++row) {
    const auto& counts = t.bandCounts[static_cast<std::size_t>(row)];
    std::uint64_t n = 0;
    for (std::uint64_t k : counts) n += k;
    // Skipped bands don't enter bandsBelow50, which therefore counts only bands really tested.
    if (n < kMinRaysPerTest) continue;
    const std::optional<CumulativeDistribution> azimuths = ModelAzimuths(model, row, row + 1);
    if (!azimuths) continue;
    const AzimuthBins& bins = e.bands[static_cast<std::size_t>(row)];
    AzimuthBandComparison band = CompareBand(row, row + 1, bins.edges, counts.data(), n, *azimuths);
    double expected = 0;
    band.tablesDistance = 0;
    // The running sum of the tables' masses is compared at the same edges as the rays, so both
    // distances of a band are on the same footing.
    for (std::size_t i = 0; i < bins.edges.size(); ++i) {
      expected += bins.masses[i];
      band.tablesDistance = std::max(band.tablesDistance, std::fabs(expected - azimuths->Cdf(bins.edges[i])));
    }
    // The first tested band is taken whatever its excess, since worstBelow50 holds nothing to
    // compare with yet. Excess may be negative: 0.03 against a bound of 0.05 gives -0.02, which
    // still replaces -0.03.
    if (c.bandsBelow50++ == 0 || Excess(band) > Excess(c.worstBelow50)) c.worstBelow50 = band;
  }
}

// The 10-degree bands from 50 degrees on, and all of them pooled.
void CompareFrom50(const NodeModel& model, const WideAzimuthCounts& wide, SourceComparison& c) {
  // Only the inner edges are kept, one fewer than the bins, because at 360 degrees both cumulative
  // shares are 1.
  std::vector<double> edges(kWideBins - 1);
  for (int i = 0; i + 1 < kWideBins; ++i) edges[static_cast<std::size_t>(i)] = (i + 1) * kFullTurn / kWideBins;
  std::vector<std::uint64_t> pooled(kWideBins, 0);
  for (int b = 0; b < kWideBands; ++b) {
    const std::uint64_t* counts = &wide.counts[static_cast<std::size_t>(b) * kWideBins];
    std::uint64_t n = 0;
    for (int i = 0; i < kWideBins; ++i) {
      n += counts[i];
      // Pooling happens before the test for too few rays, so sparse bands still contribute to the
      // pooled comparison.
      pooled[static_cast<std::size_t>(i)] += counts[i];
    }
    const double lo = kWideFrom + b * kWideBand;
    const std::optional<CumulativeDistribution> azimuths = ModelAzimuths(model, lo, lo + kWideBand);
    if (n < kMinRaysPerTest || !azimuths) continue;
    c.wideBands.push_back(CompareBand(lo, lo + kWideBand, edges, counts, n, *azimuths));
  }
  std::uint64_t n = 0;
  for (std::uint64_t k : pooled) n += k;
  const std::optional<CumulativeDistribution> azimuths = ModelAzimuths(model, kWideFrom, kWholeHalfSpace);
  if (n >= kMinRaysPerTest && azimuths) {
    // The upper limit recorded is the source's top, where ModelAzimuths cut the range, not the 180
    // degrees passed to it.
    c.pooledFrom50 = CompareBand(kWideFrom, SourceTop(model), edges, pooled.data(), n, *azimuths);
  }
}

AzimuthDeparture DepartureOf(const SourceComparison& c) {
  // A departure below 50 degrees takes precedence over one above. The checks on bandsBelow50 and
  // pooledFrom50.rays keep untested, default-valued bands out of the verdict.
  if (c.bandsBelow50 > 0 && c.worstBelow50.Beyond()) return AzimuthDeparture::kBelow50;
  for (const AzimuthBandComparison& band : c.wideBands) {
    if (band.Beyond()) return AzimuthDeparture::kFormat;
  }
  return c.pooledFrom50.rays > 0 && c.pooledFrom50.Beyond() ? AzimuthDeparture::kFormat : AzimuthDeparture::kNone;
}

// The tables' distribution is a finite set of angles: the distance is the
// largest gap at an angle, taken on both sides of its step.
void CompareTablesAngles(const DirectionExpectation& e, SourceComparison& c) {
  // The angles must ascend. If 0.5 lies below an angle of mass 0.2 and the source's CDF there is
  // 0.58, the gaps are 0.08 before the step and 0.12 after it, and 0.12 counts.
  double below = 0;
  for (std::size_t i = 0; i < e.angles.size(); ++i) {
    const double f = c.source.Cdf(e.angles[i]);
    const double above = below + e.angleMasses[i];
    c.tablesDistance = std::max({c.tablesDistance, std::fabs(f - below), std::fabs(above - f)});
    below = above;
  }
  double mean = 0, rms = 0;
  Moments(e.angles, e.angleMasses, mean, rms);
  c.tablesMeanRatio = Ratio(mean, c.source.Mean());
  c.tablesRmsRatio = Ratio(rms, c.source.Rms());
}

// The rays, counted in one bin per angle the tables give.
void CompareRaysAngles(const DirectionExpectation& e, const TraceTallies& t, SourceComparison& c) {
  // The caller must have set c.rays to a nonzero total, as it divides every share below.
  const std::uint64_t n = c.rays;
  std::vector<double> counts(t.angleCounts.begin(), t.angleCounts.end());
  std::uint64_t cumulative = 0;
  // The last bin is left out because the observed share there is 1 by construction.
  for (std::size_t i = 0; i + 1 < t.angleCounts.size() && i < e.angleEdges.size(); ++i) {
    cumulative += t.angleCounts[i];
    const double observed = static_cast<double>(cumulative) / static_cast<double>(n);
    c.raysDistance = std::max(c.raysDistance, std::fabs(observed - c.source.Cdf(e.angleEdges[i])));
  }
  double mean = 0, rms = 0;
  Moments(e.angles, counts, mean, rms);
  c.raysMeanRatio = Ratio(mean, c.source.Mean());
  c.raysRmsRatio = Ratio(rms, c.source.Rms());
}

}  // namespace

void WideAzimuthTally::Add(long long, const RayRecord& ray) {
  // The rays the trace's own tallies bin: accepted, from a table, finite.
  if (ray.result != kCallSucceeded || ray.table == kNoTable) return;
  const double(&d)[3] = ray.direction;
  // This must precede the casts to int below, which are undefined for values that are not finite.
  if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]))) return;
  const double angle = frame_.Angle(d);
  if (!(angle >= kWideFrom)) return;
  // Angles beyond the last band's end are counted in that band; likewise an azimuth of exactly 360
  // goes to the last bin instead of one past it.
  const int band = std::min(kWideBands - 1, static_cast<int>((angle - kWideFrom) / kWideBand));
  const int bin = std::min(kWideBins - 1, static_cast<int>(frame_.Azimuth(d) / kFullTurn * kWideBins));
  // Bands follow one another, kWideBins entries each, the layout CompareFrom50 reads.
  ++counts_[static_cast<std::size_t>(band) * kWideBins + static_cast<std::size_t>(bin)];
}

// Adds to what is there, so several tallies can be merged into one set of counts, which must start
// at zero.
void WideAzimuthTally::AddTo(WideAzimuthCounts& counts) const {
  for (std::size_t i = 0; i < counts_.size(); ++i) counts.counts[i] += counts_[i];
}

SourceComparison CompareWithSource(const ModelOptions& options, double thetaDeg, double phiDeg,
                                   const DirectionExpectation& e, const TraceTallies& t,
                                   const WideAzimuthCounts* wide) {
  SourceComparison c{options.model, SourceScatterAngleDistribution(options.parameters, thetaDeg, phiDeg)};
  CompareTablesAngles(e, c);
  c.bsdf = ModelBsdfOverDisc(options.parameters, thetaDeg, phiDeg);
  for (std::uint64_t k : t.angleCounts) c.rays += k;
  // Without rays the tables' angle comparison and the BSDF are still returned, while the ray, band
  // and departure fields keep their defaults.
  if (c.rays == 0) return c;
  CompareRaysAngles(e, t, c);
  const NodeModel model = FoldedModelAt(options.parameters, thetaDeg, phiDeg);
  CompareBelow50(model, e, t, c);
  if (wide) CompareFrom50(model, *wide, c);
  c.departure = DepartureOf(c);
  return c;
}

}  // namespace tqln::tool
