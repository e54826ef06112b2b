// What trace counts per ray, against the same counts made the slow, obvious
// way from every ray kept: the bins found by a search of all their edges,
// the picks by a search of the neighbours. And the two shortcuts the worker
// takes: bins found from an index of their edges, and one data block
// restored after each call instead of filled again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plugin/ScatterCall.h"
#include "tests/support/TempDir.h"
#include "scatter/Angles.h"
#include "scatter/ScatterFrame.h"
#include "tools/tqln7316/tracing/BinCounts.h"
#include "tools/tqln7316/analysis/BinIndex.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/KeyedBins.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tools/tqln7316/tests/TracedRays.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

std::size_t UpperBound(const std::vector<double>& edges, double value) {
  return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), value) - edges.begin());
}

// Edges as trace's bins have them: sparse stretches, crowded ones, runs of
// one value.
std::vector<double> CrowdedEdges() {
  std::mt19937_64 random(7316);
  std::uniform_real_distribution<double> wide(0, 90), narrow(4, 4.001);
  std::vector<double> edges;
  for (int i = 0; i < 300; ++i) edges.push_back(wide(random));
  for (int i = 0; i < 3000; ++i) edges.push_back(narrow(random));
  for (int i = 0; i < 20; ++i) edges.push_back(30.0);
  std::sort(edges.begin(), edges.end());
  return edges;
}

TEST(BinIndex, FindsTheBinAPlainSearchFinds) {
  std::vector<double> pooled;
  for (int k = 0; k < 3600; ++k) pooled.push_back((k + 0.5) * 0.1);
  const std::vector<std::vector<double>> cases = {CrowdedEdges(), pooled, {7.0}, {2.0, 2.0, 2.0}, {}};
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 random(11);
  for (const std::vector<double>& edges : cases) {
    std::vector<double> values = {-inf, inf, -1e300, 1e300, -0.0, 0.0, 1e-300};
    for (double e : edges) {
      values.insert(values.end(), {e, std::nextafter(e, -inf), std::nextafter(e, inf)});
    }
    std::uniform_real_distribution<double> anywhere(-10, 370);
    for (int i = 0; i < 20000; ++i) values.push_back(anywhere(random));
    // The lookup is exact with its own index, with an index of other edges
    // and with none.
    const BinIndex own(edges), other(CrowdedEdges()), none;
    for (double v : values) {
      const std::size_t expected = UpperBound(edges, v);
      ASSERT_EQ(own.BinOf(edges, v), expected) << v << " among " << edges.size() << " edges";
      ASSERT_EQ(other.BinOf(edges, v), expected) << v;
      ASSERT_EQ(none.BinOf(edges, v), expected) << v;
    }
    // NaN is below no edge, as std::upper_bound has it.
    EXPECT_EQ(own.BinOf(edges, std::nan("")), edges.size());
  }
}

// Directions at angles on, just beside and between the edges, about an
// incoming ray off every axis: where the key settles a bin it is the bin of
// the angle, and it settles all but those within rounding of an edge.
TEST(KeyedBins, ScatterAngleKeySettlesOnlyTheBinOfTheAngle) {
  std::vector<double> edges = CrowdedEdges();
  for (double e : {0.0, 1e-9, 1e-7, 45.0, 89.99999, 90.0, 90.00001, 120.0, 179.9, 180.0}) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  double k[3];
  IncidenceDirection(12.5, 40, k);
  const DirectionFrame frame(k, CellOf(k[0], k[1], k[2]).incidence);
  const FrameAxes axes = AxesOf(MakeRayFrame(k[0], k[1], k[2], 0, 0, 1));
  const KeyedBins bins = ScatterAngleKeyBins(edges);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> turn(0, 2 * kPi), anywhere(0, 180);
  std::vector<double> angles;
  for (double e : edges) angles.insert(angles.end(), {e, std::nextafter(e, 0.0), std::nextafter(e, 200.0)});
  const std::size_t besideEdges = angles.size();
  for (int i = 0; i < 200000; ++i) angles.push_back(anywhere(random));
  std::size_t unsettledBetween = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const double theta = angles[i] / kDegreesPerRadian, phi = turn(random);
    const Direction d = InFrame(axes, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    const double direction[3] = {d.x, d.y, d.z};
    const std::size_t expected = UpperBound(edges, frame.Angle(direction));
    const std::size_t bin = bins.BinOf(frame.AngleKey(direction));
    if (bin == KeyedBins::kUnsettled) {
      unsettledBetween += i >= besideEdges;
      continue;
    }
    ASSERT_EQ(bin, expected) << "angle " << angles[i] << " read back as " << frame.Angle(direction);
  }
  EXPECT_LE(unsettledBetween, 2u);
  // No direction, no key: the angle decides.
  EXPECT_EQ(bins.BinOf(std::nan("")), KeyedBins::kUnsettled);
}

// The same for the azimuth, with edges on the quarter turns and just below
// the whole turn, where the azimuth read back is snapped to 0; at an
// incidence whose signs mirror the table's quadrant.
TEST(KeyedBins, AzimuthKeySettlesOnlyTheBinOfTheAzimuth) {
  std::vector<double> edges = CrowdedEdges();
  for (int k = 0; k < 3600; ++k) edges.push_back((k + 0.5) * 0.1);
  for (double e : {0.0, 1e-12, 90.0, 180.0, 270.0, 360 - 1e-8, 360 - 1e-9, 360 - 1e-10}) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  const KeyedBins bins = AzimuthKeyBins(edges);
  std::mt19937_64 random(6);
  std::uniform_real_distribution<double> polar(0.5, 80), anywhere(0, 360);
  std::vector<double> azimuths = {-0.0, 1e-300, 360 - 1e-13};
  for (double e : edges) azimuths.insert(azimuths.end(), {e, std::nextafter(e, -1.0), std::nextafter(e, 400.0)});
  const std::size_t besideEdges = azimuths.size();
  for (int i = 0; i < 200000; ++i) azimuths.push_back(anywhere(random));
  for (const double phiIn : {40.0, 220.0}) {
    double k[3];
    IncidenceDirection(12.5, phiIn, k);
    const Incidence incidence = CellOf(k[0], k[1], k[2]).incidence;
    const DirectionFrame frame(k, incidence);
    const FrameAxes axes = AxesOf(MakeRayFrame(k[0], k[1], k[2], 0, 0, 1));
    std::size_t unsettledBetween = 0;
    for (std::size_t i = 0; i < azimuths.size(); ++i) {
      // The inverse of TableAzimuthOf: a = -(cos phi sin theta sl), b = sin phi sin theta sm.
      const double theta = polar(random) / kDegreesPerRadian, phi = azimuths[i] / kDegreesPerRadian;
      const double a = -(std::cos(phi) * std::sin(theta) * incidence.sl);
      const double b = std::sin(phi) * std::sin(theta) * incidence.sm;
      const Direction d = InFrame(axes, a, b, std::cos(theta));
      const double direction[3] = {d.x, d.y, d.z};
      const std::size_t expected = UpperBound(edges, frame.Azimuth(direction));
      const std::size_t bin = bins.BinOf(frame.AzimuthKey(direction));
      if (bin == KeyedBins::kUnsettled) {
        unsettledBetween += i >= besideEdges;
        continue;
      }
      ASSERT_EQ(bin, expected) << "azimuth " << azimuths[i] << " read back as " << frame.Azimuth(direction);
    }
    EXPECT_LE(unsettledBetween, 2u);
  }
  // Along the incoming ray there is no azimuth to key.
  EXPECT_EQ(bins.BinOf(AzimuthKey(0.0, -0.0)), KeyedBins::kUnsettled);
}

// The lookup by position against a plain search of the edge keys, for every
// kind of edges a trace meets (none, one, many at one value, sparse and
// crowded stretches, edges at both ends of the range) and keys on, beside
// and between them, past both ends, and where a key's root is too small to
// place: wherever it settles a bin, the bin is the one the keys give, and it
// settles all but a few keys within rounding of an edge.
TEST(KeyedBins, SettlesTheBinTheEdgeKeysGiveForEveryKindOfEdges) {
  struct Case {
    const char* name;
    std::vector<double> edges;  // degrees
    bool azimuth;
  };
  std::vector<double> graded, uniform;
  for (int k = 1; k <= 20000; ++k) graded.push_back(30 * std::pow(k / 20000.0, 1.5));
  for (int k = 0; k < 3600; ++k) uniform.push_back((k + 0.5) * 0.1);
  std::vector<double> crowdedAzimuth = CrowdedEdges();
  const std::vector<Case> cases = {
      {"no edges", {}, false},
      {"one edge", {7.0}, false},
      {"one value", {2.0, 2.0, 2.0}, false},
      {"crowded and sparse", CrowdedEdges(), false},
      {"graded towards 0", graded, false},
      {"from 0 to the whole half-turn", {0.0, 1e-9, 0.5, 89.999, 90.0, 90.001, 179.9, 180.0}, false},
      {"azimuth: one edge", {180.0}, true},
      {"azimuth: uniform", uniform, true},
      {"azimuth: crowded", crowdedAzimuth, true},
  };
  std::mt19937_64 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyedBins bins = c.azimuth ? AzimuthKeyBins(c.edges) : ScatterAngleKeyBins(c.edges);
    std::vector<double> keys;
    for (double e : c.edges) keys.push_back(c.azimuth ? AzimuthKeyOfDegrees(e) : ScatterAngleKeyOfDegrees(e));
    for (std::size_t i = 1; i < keys.size(); ++i) keys[i] = std::max(keys[i], keys[i - 1]);  // as the bins keep them
    const double top = c.azimuth ? 4.0 : 2.0;
    std::vector<double> probes = {0.0, 1e-300, 1e-199, top, std::nextafter(top, 0.0)};
    // Keys within rounding of an edge key tell nothing of the angle's side
    // of the edge: never settled.
    std::vector<double> withinRounding;
    for (double k : keys) {
      double below = k, above = k;
      for (int step = 0; step < 3; ++step) {
        below = std::nextafter(below, -1.0);
        above = std::nextafter(above, 5.0);
        withinRounding.insert(withinRounding.end(), {below, above});
      }
      withinRounding.push_back(k);
      probes.insert(probes.end(), {k * (1 - 1e-9), k * (1 + 1e-9), k * (1 - 1e-6), k * (1 + 1e-6)});
    }
    for (double key : withinRounding) {
      if (key > 1e-290) {
        EXPECT_EQ(bins.BinOf(key), KeyedBins::kUnsettled) << "key " << key;
      }
    }
    const std::size_t besideEdges = probes.size();
    std::uniform_real_distribution<double> anywhere(0, top);
    for (int i = 0; i < 100000; ++i) probes.push_back(anywhere(random));
    std::size_t unsettledBetween = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const double key = probes[i];
      if (key < 0) continue;
      const std::size_t bin = bins.BinOf(key);
      if (bin == KeyedBins::kUnsettled) {
        unsettledBetween += i >= besideEdges;
        continue;
      }
      ASSERT_EQ(bin, UpperBound(keys, key)) << "key " << key;
    }
    EXPECT_LE(unsettledBetween, 20u);
    EXPECT_EQ(bins.BinOf(std::nan("")), KeyedBins::kUnsettled);
  }
}

// A worker's counts in 16 bits carry into wide ones: a bin counted past
// 65,535 (several times over) comes out exact, beside bins that never carry.
TEST(BinCounts, CountsPastSixteenBitsExactly) {
  BinCounts counts(5);
  const std::vector<std::uint64_t> added = {0, 1, 65534, 65535, 3 * 65535 + 7};
  for (std::size_t bin = 0; bin < added.size(); ++bin) {
    for (std::uint64_t n = 0; n < added[bin]; ++n) counts.Add(bin);
  }
  for (std::size_t bin = 0; bin < added.size(); ++bin) EXPECT_EQ(counts[bin], added[bin]) << bin;
  std::vector<std::uint64_t> totals = {10};  // shorter than the counts: grown
  counts.AddTo(totals);
  EXPECT_EQ(totals, (std::vector<std::uint64_t>{10, 1, 65534, 65535, 3 * 65535 + 7}));
}

// A table set of an elliptical model, which spreads rays over many bins of
// every kind.
class TraceTally : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto run = RunTool({"make-tables", dir_->str(), "--model", "elliptical", "--sigma-major", "6",
                              "--sigma-minor", "2", "--orientation", "90", "--sigma-growth", "0.1"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* TraceTally::dir_ = nullptr;

// The counts of every ray, made one ray at a time with a plain search of
// all edges.
TraceTallies CountedSlowly(const DirectionExpectation& e, const DirectionFrame& frame, const PictureWindow& w,
                           const std::vector<RayRecord>& rays) {
  TraceTallies t = TraceTallies::For(e);
  t.picture.assign(static_cast<std::size_t>(w.cells) * w.cells, 0);
  std::vector<int> numbers;
  for (const NeighbourExpectation& n : e.neighbours) numbers.push_back(n.number);
  for (const RayRecord& r : rays) {
    const auto which = static_cast<std::size_t>(std::find(numbers.begin(), numbers.end(), r.picked) - numbers.begin());
    ++t.picked[which];
    if (r.result != kCallSucceeded) continue;
    ++t.accepted[which];
    if (r.table == kNoTable) {
      ++t.acceptedWithoutTable;
      continue;
    }
    const std::size_t bin = UpperBound(e.angleEdges, frame.Angle(r.direction));
    ++t.angleCounts[bin];
    const int band = e.angleBand[bin];
    if (band >= 0) {
      const double phi = frame.Azimuth(r.direction);
      ++t.bandCounts[static_cast<std::size_t>(band)][UpperBound(e.bands[static_cast<std::size_t>(band)].edges, phi)];
      ++t.pooledCounts[UpperBound(e.pooled.edges, phi)];
    }
    const int ix = static_cast<int>(std::floor((r.direction[0] - w.x0) / w.width * w.cells));
    const int iy = static_cast<int>(std::floor((r.direction[1] - w.y0) / w.width * w.cells));
    if (ix >= 0 && iy >= 0 && ix < w.cells && iy < w.cells) ++t.picture[static_cast<std::size_t>(iy) * w.cells + ix];
  }
  return t;
}

TEST_F(TraceTally, CountsEveryRayAsTheSlowObviousCountDoes) {
  std::string error;
  const auto set = LoadTableSet(dir_->str(), error);
  ASSERT_NE(set, nullptr) << error;
  host::LoadedPlugin plugin;
  ASSERT_TRUE(plugin.Open(DefaultPluginPath(), error)) << error;
  // Between grid nodes; near the normal, where rays leave close to the
  // incoming one; at the last polar node, where two neighbours are no tables.
  struct Case {
    double theta, phi;
    long long rays;
  };
  for (const Case c : {Case{12.5, 40, 30001}, Case{0.4, 170, 20000}, Case{22, 80, 20003}}) {
    SCOPED_TRACE(testing::Message() << c.theta << "," << c.phi);
    double k[3];
    IncidenceDirection(c.theta, c.phi, k);
    const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
    const DirectionExpectation e = ExpectDirections(*set, cell, TracedRayFrame(k, 1.0), 4);
    const DirectionFrame frame(k, cell.incidence);
    const PictureWindow window{k[0] - 0.3, k[1] - 0.3, 0.6, 50};
    const std::vector<RayRecord> rays = TraceWithPlugin(dir_->str(), c.theta, c.phi, c.rays, 99);
    const TraceTallies expected = CountedSlowly(e, frame, window, rays);

    TraceSettings s;
    s.dir = dir_->str();
    s.thetaDeg = c.theta;
    s.phiDeg = c.phi;
    s.rays = c.rays;
    s.threads = 3;  // other ranges than the slow count's four workers
    s.seed = 99;
    s.seeds = SeedMode::kRandom;
    std::vector<TallySink> sinks;
    for (unsigned w = 0; w < WorkerCount(s); ++w) sinks.emplace_back(e, frame, window);
    const TraceCounts counts = TraceRays(s, plugin.scatter(), nullptr, SinksOf(sinks));
    TraceTallies tallies = TraceTallies::For(e);
    for (const TallySink& sink : sinks) sink.AddTo(tallies);

    EXPECT_EQ(tallies.picked, expected.picked);
    EXPECT_EQ(tallies.accepted, expected.accepted);
    EXPECT_EQ(tallies.acceptedWithoutTable, expected.acceptedWithoutTable);
    EXPECT_EQ(tallies.angleCounts, expected.angleCounts);
    EXPECT_EQ(tallies.pooledCounts, expected.pooledCounts);
    EXPECT_EQ(tallies.bandCounts, expected.bandCounts);
    EXPECT_EQ(tallies.picture, expected.picture);
    long long accepted = 0;
    for (const RayRecord& r : rays) accepted += r.result == kCallSucceeded;
    EXPECT_EQ(counts.accepted, accepted);
    EXPECT_GT(tallies.Binned(), 1000u);
  }
}

// The worker fills its block once and, after each call, restores only the
// slots a call writes: so every other slot must come back as it went in,
// whether the call is accepted or refused.
TEST_F(TraceTally, ACallWritesNoSlotTheWorkerDoesNotRestore) {
  host::LoadedPlugin plugin;
  std::string error;
  ASSERT_TRUE(plugin.Open(DefaultPluginPath(), error)) << error;
  struct Case {
    double theta, normalZ;
    int result;
  };
  // Accepted; refused by the choice (off the grid); refused by the sampler
  // (every candidate on the far side of the surface).
  for (const Case c : {Case{12.5, 1.0, kCallSucceeded}, Case{40, 1.0, kCallFailed}, Case{5, -1.0, kCallFailed}}) {
    double k[3], filled[kDataBlockSlots], block[kDataBlockSlots];
    IncidenceDirection(c.theta, 40, k);
    FillBlock(filled, k, c.normalZ, 0, 0.5, dir_->str());
    for (double seed : {1.0, 77.0, 123456.0}) {
      std::copy(filled, filled + kDataBlockSlots, block);
      block[kSlotSeed] = seed;
      EXPECT_EQ(plugin.scatter()(block), c.result) << c.theta << " " << seed;
      block[kSlotSeed] = filled[kSlotSeed];
      for (int slot : kSlotsTheCallWrites) block[slot] = filled[slot];
      for (int slot = 0; slot < kDataBlockSlots; ++slot) {
        EXPECT_EQ(std::memcmp(&block[slot], &filled[slot], sizeof(double)), 0) << "slot " << slot;
      }
    }
  }
}

}  // namespace
}  // namespace tqln::tool::test
