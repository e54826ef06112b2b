#include "tools/tqln7316/tracing/TraceStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "plugin/ScatterCall.h"
#include "scatter/SampleScatterDirection.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {
namespace {

template <class T>
void AddCounts(const std::vector<T>& from, std::vector<std::uint64_t>& to) {
  to.resize(from.size(), 0);
  for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
}

std::uint64_t Sum(const std::vector<std::uint64_t>& v) {
  std::uint64_t s = 0;
  for (std::uint64_t x : v) s += x;
  return s;
}

TestResult KolmogorovSmirnov(std::string name, std::string key, const std::vector<std::uint64_t>& counts,
                             const std::vector<double>& masses, int band) {
  const stats::KolmogorovSmirnovResult ks = stats::KolmogorovSmirnovBinned(counts, masses);
  TestResult t;
  t.name = std::move(name);
  t.key = std::move(key);
  t.method = "Kolmogorov-Smirnov";
  t.rays = ks.count;
  t.statistic = ks.distance;
  t.pValue = ks.pValue;
  t.band = band;
  return t;
}

std::string BandName(int band) {
  if (band == kLastAzimuthRow) return fmt::format("azimuth at scatter angles of {} degrees and more", band);
  return fmt::format("azimuth at scatter angles from {} to {} degrees", band, band + 1);
}

// The most rays CountDirections takes at once.
constexpr std::size_t kMaxBatch = 256;

// Counting into a worker's counts, or into the totals.
void Add(BinCounts& counts, std::size_t bin) { counts.Add(bin); }
void Fetch(const BinCounts& counts, std::size_t bin) { counts.Fetch(bin); }
void Add(std::vector<std::uint64_t>& counts, std::size_t bin) { ++counts[bin]; }
void Fetch(const std::vector<std::uint64_t>&, std::size_t) {}

// The azimuth bin the key settled, or where it lies too close to an edge's
// to tell, the bin of the azimuth itself.
std::size_t AzimuthBinOf(std::size_t keyed, const AzimuthBins& bins, const DirectionFrame& frame,
                         const BinnedRay& ray) {
  return keyed != KeyedBins::kUnsettled ? keyed : bins.BinOf(frame.Azimuth(ray.direction));
}

// Counts a batch of accepted rays into the angle bins and, off the axis,
// the azimuth bins of their band and the pooled ones. The bins' entries
// and counts are megabytes, far more than a core's cache, so the batch goes
// through the lookups in passes, each fetching for every ray the memory
// the next pass reads: the entry of the angle key's stretch; any edge units
// it keeps apart; the angle bin's count and the entry of the azimuth key's
// stretch in the bin's band; its edge units kept apart; the azimuth bin's
// count. The misses of the whole batch are in flight together instead of
// one after another. The pooled bins are few enough to stay in the cache.
template <class Counts>
void CountDirections(const DirectionExpectation& e, const DirectionFrame& frame, const BinnedRay* rays, std::size_t n,
                     Counts& angles, Counts& pooled, std::array<Counts, kAzimuthRowCount>& bands) {
  if (n > kMaxBatch) throw std::logic_error("CountDirections: batch too large");
  std::array<KeyedBins::KeyPlace, kMaxBatch> place{};
  std::array<std::size_t, kMaxBatch> angleBin{}, azimuthBin{}, pooledBin{};
  std::array<KeyedBins::StretchEdges, kMaxBatch> stretch{};
  std::array<int, kMaxBatch> band{};
  const KeyedBins& angleKeys = e.angleKeys;
  for (std::size_t r = 0; r < n; ++r) {
    place[r] = angleKeys.PlaceOf(rays[r].angleKey);
    angleKeys.FetchEntry(place[r].stretch);
  }
  for (std::size_t r = 0; r < n; ++r) {
    stretch[r] = angleKeys.StretchOf(place[r].stretch);
    angleKeys.FetchEdgeUnits(stretch[r]);
  }
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t keyed = angleKeys.BinOf(rays[r].angleKey, place[r], stretch[r]);
    angleBin[r] = keyed != KeyedBins::kUnsettled ? keyed : e.AngleBinOf(frame.Angle(rays[r].direction));
    Fetch(angles, angleBin[r]);
    band[r] = e.BandOfBin(angleBin[r]);
    if (band[r] < 0) continue;  // on the axis: no azimuth
    const KeyedBins& keys = e.bands[static_cast<std::size_t>(band[r])].keys;
    place[r] = keys.PlaceOf(rays[r].azimuthKey);
    keys.FetchEntry(place[r].stretch);
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (band[r] < 0) continue;
    const KeyedBins& keys = e.bands[static_cast<std::size_t>(band[r])].keys;
    stretch[r] = keys.StretchOf(place[r].stretch);
    keys.FetchEdgeUnits(stretch[r]);
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (band[r] < 0) continue;
    const auto b = static_cast<std::size_t>(band[r]);
    azimuthBin[r] =
        AzimuthBinOf(e.bands[b].keys.BinOf(rays[r].azimuthKey, place[r], stretch[r]), e.bands[b], frame, rays[r]);
    pooledBin[r] = AzimuthBinOf(e.pooled.keys.BinOf(rays[r].azimuthKey), e.pooled, frame, rays[r]);
    Fetch(bands[b], azimuthBin[r]);
  }
  for (std::size_t r = 0; r < n; ++r) {
    Add(angles, angleBin[r]);
    if (band[r] < 0) continue;
    Add(bands[static_cast<std::size_t>(band[r])], azimuthBin[r]);
    Add(pooled, pooledBin[r]);
  }
}

}  // namespace

TallySink::TallySink(const DirectionExpectation& e, const DirectionFrame& frame, const PictureWindow& window)
    : e_(e), frame_(frame), window_(window) {
  if (e.neighbours.size() >= kPickSlots) throw std::logic_error("TallySink: more neighbours than a cell has");
  for (const NeighbourExpectation& n : e.neighbours) numbers_[neighbours_++] = n.number;
  numbers_[neighbours_] = std::numeric_limits<int>::min();
  slotOfLowBits_.fill(static_cast<std::uint8_t>(neighbours_));
  for (std::size_t k = 0; k < neighbours_; ++k) {
    std::uint8_t& slot = slotOfLowBits_[static_cast<unsigned>(numbers_[k]) & kLowBits];
    if (slot != neighbours_) throw std::logic_error("TallySink: two neighbours end in the same bits");
    slot = static_cast<std::uint8_t>(k);
  }
  angles_ = BinCounts(e.angles.size());
  pooled_ = BinCounts(e.pooled.masses.size());
  for (int b = 0; b < kAzimuthRowCount; ++b) bands_[b] = BinCounts(e.bands[b].masses.size());
  if (window.cells > 0) {
    picture_.assign(static_cast<std::size_t>(window.cells) * window.cells, 0);
    ringCounts_.assign(static_cast<std::size_t>(BsdfRingCount()), 0);
    ringRhoSums_.assign(static_cast<std::size_t>(BsdfRingCount()), 0.0);
  }
}

void TallySink::Add(long long, const RayRecord& ray) {
  // The neighbour of the number picked, neighbours_ for none.
  const std::size_t slot = slotOfLowBits_[static_cast<unsigned>(ray.picked) & kLowBits];
  const std::size_t which = numbers_[slot] == ray.picked ? slot : neighbours_;
  ++picked_[which];
  if (ray.result != kCallSucceeded) return;
  ++accepted_[which];
  if (ray.table == kNoTable) {
    ++acceptedWithoutTable_;
    return;
  }
  const double(&d)[3] = ray.direction;
  if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]))) {
    ++notFinite_;
    return;
  }
  if (angles_.size() == 0) return;
  // The azimuth key of a ray on the axis is formed too, and not counted.
  pending_[pendingCount_++] = BinnedRay{frame_.AngleKey(d), frame_.AzimuthKey(d), {d[0], d[1], d[2]}};
  if (pendingCount_ == kBatch) {
    CountDirections(e_, frame_, pending_.data(), pendingCount_, angles_, pooled_, bands_);
    pendingCount_ = 0;
  }
  if (window_.cells > 0) {
    const int ix = static_cast<int>(std::floor((d[0] - window_.x0) / window_.width * window_.cells));
    const int iy = static_cast<int>(std::floor((d[1] - window_.y0) / window_.width * window_.cells));
    if (ix >= 0 && iy >= 0 && ix < window_.cells && iy < window_.cells) {
      ++picture_[static_cast<std::size_t>(iy) * window_.cells + ix];
    }
    const double bx = d[0] - window_.bx0, by = d[1] - window_.by0;
    const double rho = std::sqrt(bx * bx + by * by);
    const auto ring = static_cast<std::size_t>(BsdfRingOf(rho));
    ++ringCounts_[ring];
    ringRhoSums_[ring] += rho;
  }
}

void TallySink::AddTo(TraceTallies& t) const {
  AddCounts(std::vector<std::uint32_t>(picked_.begin(), picked_.begin() + neighbours_ + 1), t.picked);
  AddCounts(std::vector<std::uint32_t>(accepted_.begin(), accepted_.begin() + neighbours_ + 1), t.accepted);
  t.acceptedWithoutTable += acceptedWithoutTable_;
  t.notFinite += notFinite_;
  angles_.AddTo(t.angleCounts);
  pooled_.AddTo(t.pooledCounts);
  for (int b = 0; b < kAzimuthRowCount; ++b) bands_[b].AddTo(t.bandCounts[b]);
  AddCounts(picture_, t.picture);
  AddCounts(ringCounts_, t.ringCounts);
  if (t.ringRhoSums.size() < ringRhoSums_.size()) t.ringRhoSums.resize(ringRhoSums_.size(), 0.0);
  for (std::size_t i = 0; i < ringRhoSums_.size(); ++i) t.ringRhoSums[i] += ringRhoSums_[i];
  CountDirections(e_, frame_, pending_.data(), pendingCount_, t.angleCounts, t.pooledCounts, t.bandCounts);
}

TraceTallies TraceTallies::For(const DirectionExpectation& e) {
  TraceTallies t;
  t.picked.assign(e.neighbours.size() + 1, 0);
  t.accepted.assign(e.neighbours.size() + 1, 0);
  t.angleCounts.assign(e.angles.size(), 0);
  t.pooledCounts.assign(e.pooled.masses.size(), 0);
  for (int b = 0; b < kAzimuthRowCount; ++b) t.bandCounts[b].assign(e.bands[b].masses.size(), 0);
  return t;
}

std::uint64_t TraceTallies::Binned() const { return Sum(angleCounts); }

double TraceTallies::AngleQuantile(const DirectionExpectation& e, double fraction) const {
  const std::uint64_t n = Binned();
  if (n == 0) return NAN;
  // The smallest angle below which at least this fraction of the rays lie.
  const auto needed = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(n)));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < angleCounts.size(); ++i) {
    seen += angleCounts[i];
    if (seen >= std::max<std::uint64_t>(needed, 1)) return e.angles[i];
  }
  return e.angles.back();
}

double TraceTallies::AngleCdf(const DirectionExpectation& e, double angle) const {
  const std::uint64_t n = Binned();
  if (n == 0) return 0;
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < angleCounts.size() && e.angles[i] <= angle; ++i) seen += angleCounts[i];
  return static_cast<double>(seen) / static_cast<double>(n);
}

namespace {

constexpr char kSequentialSeedsNote[] =
    "The seeds are sequential (seed + ray index). Every test here assumes independent draws, which consecutive "
    "seeds do not give: the first draws of neighbouring seeds lie close together, so table usage and angles come "
    "out too even or skewed. A failure may come from the seeds alone, and a pass proves less; --seeds random "
    "(the default) passes unrelated seeds, as the tests assume.";

TraceVerdict Failed(TraceVerdict v, std::string headline) {
  v.passed = false;
  v.headline = std::move(headline);
  return v;
}

// Why the run can't be compared with the tables at all, or empty.
std::string NoVerdict(const DirectionExpectation& e, const TraceCounts& counts) {
  if (e.neighbours.empty()) {
    return "No verdict: the incidence lies beyond the tables' grid, so the plug-in refuses every call and there is "
           "nothing to compare.";
  }
  if (counts.accepted == 0) {
    return fmt::format("No verdict: every one of the {} calls was refused, so there is nothing to compare.",
                       Grouped(counts.rays));
  }
  return {};
}

// Calls the tables can't give, each said in a sentence.
std::vector<std::string> ImpossibleCalls(const DirectionExpectation& e, const TraceTallies& t, const TraceCounts& counts) {
  std::vector<std::string> reasons;
  if (e.angles.empty()) {
    reasons.push_back(fmt::format("{} calls were accepted although the tables can give no direction at this "
                                  "incidence (every draw restarts).",
                                  Grouped(counts.accepted)));
  }
  if (t.acceptedWithoutTable > 0) {
    reasons.push_back(fmt::format("{} calls were accepted although their table choice picked a number that is no "
                                  "table of the set; the plug-in must refuse those.",
                                  Grouped(static_cast<long long>(t.acceptedWithoutTable))));
  }
  if (t.notFinite > 0) {
    reasons.push_back(fmt::format("{} accepted calls returned a direction that is not finite.",
                                  Grouped(static_cast<long long>(t.notFinite))));
  }
  if (t.picked.back() > 0) {
    reasons.push_back(fmt::format("{} calls picked a table outside the incidence's cell.",
                                  Grouped(static_cast<long long>(t.picked.back()))));
  }
  return reasons;
}

// Table usage: every call's pick against the bilinear weights.
TestResult UsageTest(const DirectionExpectation& e, const TraceTallies& t, const TraceCounts& counts) {
  std::vector<double> observed, expected;
  for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
    observed.push_back(static_cast<double>(t.picked[i]));
    expected.push_back(e.neighbours[i].weight);
  }
  const stats::ChiSquareResult chi = stats::ChiSquareTest(observed, expected);
  TestResult r;
  r.name = "table usage against the bilinear weights";
  r.key = "usage";
  r.method = "chi-square";
  r.rays = static_cast<std::uint64_t>(counts.rays);
  r.statistic = chi.statistic;
  r.expected = chi.degreesOfFreedom;
  r.pValue = chi.pValue;
  return r;
}

// Calls that picked a table and still came back refused: only tables that
// make the sampler restart again and again lead there.
TestResult SamplerRefusalTest(const DirectionExpectation& e, const TraceTallies& t) {
  std::uint64_t picks = 0, refused = 0;
  double expectedRefused = 0;
  for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
    if (!e.neighbours[i].exists) continue;
    picks += t.picked[i];
    refused += t.picked[i] - t.accepted[i];
    expectedRefused += static_cast<double>(t.picked[i]) * (1 - e.neighbours[i].acceptance);
  }
  TestResult r;
  r.name = "calls refused although a table was picked";
  r.key = "sampler-refusals";
  r.method = "binomial";
  r.rays = picks;
  r.statistic = static_cast<double>(refused);
  r.expected = expectedRefused;
  r.pValue = stats::BinomialTwoSidedP(refused, picks, picks > 0 ? expectedRefused / static_cast<double>(picks) : 0);
  return r;
}

// The scatter angle, the azimuth over all angles, and the azimuth in each
// band that holds enough rays for a test.
void AddDirectionTests(const DirectionExpectation& e, const TraceTallies& t, TraceVerdict& v) {
  v.tests.push_back(KolmogorovSmirnov("scatter angle", "angle", t.angleCounts, e.angleMasses, -1));
  if (Sum(t.pooledCounts) >= kMinRaysPerTest) {
    v.tests.push_back(KolmogorovSmirnov("azimuth at every scatter angle", "azimuth", t.pooledCounts, e.pooled.masses, -1));
  }
  for (int b = 0; b < kAzimuthRowCount; ++b) {
    const std::uint64_t n = Sum(t.bandCounts[b]);
    if (n == 0) continue;
    if (n < kMinRaysPerTest) {
      ++v.bandsSkipped;
      continue;
    }
    ++v.bandsTested;
    v.tests.push_back(KolmogorovSmirnov(BandName(b), fmt::format("azimuth-band-{}", b), t.bandCounts[b],
                                        e.bands[b].masses, b));
  }
}

// Each test against its share of the family's level, and the verdict.
void Conclude(TraceVerdict& v, std::uint64_t binned) {
  // Bonferroni: each of the m tests at 1e-6 / m keeps the chance that a
  // correct plug-in fails any of them at 1e-6 or below, however they depend
  // on each other.
  v.testLevel = v.familyLevel / static_cast<double>(v.tests.size());
  for (TestResult& r : v.tests) {
    r.passed = r.pValue >= v.testLevel;
    if (!r.passed) {
      v.reasons.push_back(fmt::format("The {} fails: p = {:.3g}, below {:.3g}.", r.name, r.pValue, v.testLevel));
    }
  }
  v.angleTypical = stats::KolmogorovSmirnovCriticalValue(binned, 0.5);
  v.angleBound = stats::KolmogorovSmirnovCriticalValue(binned, v.testLevel);
  v.passed = v.reasons.empty();
  v.headline = v.passed ? fmt::format("The scattered rays follow the tables: table usage, scatter angle and azimuth "
                                      "pass all {} tests.",
                                      v.tests.size())
                        : "The scattered rays do NOT follow the tables.";
}

// When the tables make the sampler give up on most calls, the plug-in may
// follow them to the letter and the host still loses most of its rays: a
// verdict of its own, apart from the tests. The share is the expectation's,
// known exactly, not the run's count.
void JudgeService(const DirectionExpectation& e, TraceVerdict& v) {
  if (!(e.refusedBySamplerShare > kMostCallsRefused)) return;
  v.servedBadly = fmt::format("The set serves this incidence and normal badly: {:.0f}% of the calls are refused "
                              "(the sampler runs out of attempts, as the tables make it); is the normal right?",
                              100 * e.refusedBySamplerShare);
  v.passed = false;
  v.headline = v.reasons.empty()
                   ? fmt::format("The scattered rays follow the tables (all {} tests pass), but most calls are "
                                 "refused.",
                                 v.tests.size())
                   : v.headline + " And most calls are refused.";
}

}  // namespace

TraceVerdict JudgeTrace(const DirectionExpectation& e, const TraceTallies& t, const TraceCounts& counts, SeedMode seeds) {
  TraceVerdict v;
  if (seeds == SeedMode::kSequential) v.seedsNote = kSequentialSeedsNote;
  if (std::string why = NoVerdict(e, counts); !why.empty()) return Failed(std::move(v), std::move(why));
  v.reasons = ImpossibleCalls(e, t, counts);
  const std::uint64_t binned = t.Binned();
  if (binned < kMinRaysPerTest) {
    const bool impossible = !v.reasons.empty();
    v.reasons.push_back(fmt::format("Only {} rays were accepted with a table: too few for a verdict, which needs at "
                                    "least {}.",
                                    Grouped(static_cast<long long>(binned)), Grouped(kMinRaysPerTest)));
    return Failed(std::move(v), impossible ? "The scattered rays do NOT follow the tables, and too few were accepted "
                                             "for a verdict on the rest."
                                           : "No verdict: too few accepted rays.");
  }
  if (e.neighbours.size() >= 2) v.tests.push_back(UsageTest(e, t, counts));
  v.tests.push_back(SamplerRefusalTest(e, t));
  AddDirectionTests(e, t, v);
  Conclude(v, binned);
  JudgeService(e, v);
  return v;
}

}  // namespace tqln::tool
