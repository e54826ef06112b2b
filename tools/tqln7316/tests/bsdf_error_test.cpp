// The BSDF error by region against rays traced through the real plug-in:
// the light the tables send into each region, worked out from the entries,
// against 10^7 rays binned here from their directions alone (the angle from
// the passed ray and the azimuth about it along the frame's axes, formed
// anew); and the commands' verdicts on it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/ScatterCall.h"
#include "tests/support/Statistics.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/synthesis/BsdfError.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tools/tqln7316/tests/TracedRays.h"
#include "tools/tqln7316/tracing/Trace.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kPi = std::acos(-1.0);
constexpr double kDegrees = 180.0;

// Counts of rays by region, from each ray's direction: its angle from the
// passed ray k and its azimuth about k from u1 toward u2, the axes of the
// plug-in's frame written out from k here.
class RaysByRegion : public RaySink {
 public:
  RaysByRegion(double thetaDeg, double phiDeg, const std::vector<double>& edges) : edges_(edges) {
    const double t = thetaDeg * kPi / kDegrees, p = phiDeg * kPi / kDegrees;
    k_ = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
    const double g = std::sqrt(k_[2] * k_[2] + k_[0] * k_[0]);
    u1_ = {k_[2] / g, 0, -k_[0] / g};
    u2_ = {-k_[0] * k_[1] / g, g, -k_[1] * k_[2] / g};
    counts_.assign((edges.size() - 1) * 8, 0);
  }
  void Add(long long, const RayRecord& ray) override {
    if (ray.result != kCallSucceeded) return;
    const double* d = ray.direction;
    const double along = d[0] * k_[0] + d[1] * k_[1] + d[2] * k_[2];
    const double a = d[0] * u1_[0] + d[1] * u1_[1] + d[2] * u1_[2];
    const double b = d[0] * u2_[0] + d[1] * u2_[1] + d[2] * u2_[2];
    const double angle = std::atan2(std::hypot(a, b), along) * kDegrees / kPi;
    double azimuth = std::atan2(b, a) * kDegrees / kPi;
    if (azimuth < 0) azimuth += 2 * kDegrees;
    std::size_t ring = 0;
    while (ring + 2 < edges_.size() && angle >= edges_[ring + 1]) ++ring;
    const auto sector = std::min<std::size_t>(7, static_cast<std::size_t>(azimuth / 45));
    ++counts_[ring * 8 + sector];
  }
  const std::vector<std::uint64_t>& counts() const { return counts_; }

 private:
  std::vector<double> edges_;
  std::array<double, 3> k_{}, u1_{}, u2_{};
  std::vector<std::uint64_t> counts_;
};

std::vector<std::uint64_t> TraceRegions(const std::string& dir, double theta, double phi, long long rays,
                                        const std::vector<double>& edges) {
  const TraceSettings s = PluginTraceSettings(dir, theta, phi, rays, 3207);
  std::vector<RaysByRegion> tallies(WorkerCount(s), RaysByRegion(theta, phi, edges));
  TraceThroughPlugin(s, SinksOf(tallies));
  std::vector<std::uint64_t> counts(tallies.front().counts().size(), 0);
  for (const RaysByRegion& t : tallies) {
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += t.counts()[i];
  }
  return counts;
}

ModelParameters Lambertian() {
  ModelParameters p;
  p.kind = ModelKind::kLambertian;
  p.rho = 0.85;
  return p;
}

TEST(BsdfError, TheTablesLightByRegionIsWhatTracedRaysBinnedInTheSameRegionsGive) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--rho", "0.85"}).status, 0);
  std::string error;
  const auto set = LoadTableSet(dir.str(), error);
  ASSERT_TRUE(set) << error;
  constexpr long long kRays = 10000000;
  // On a node, where the row 50 crescent is largest, between nodes, and in
  // another quadrant, where the tables are mirrored.
  struct Case {
    double theta, phi;
  };
  for (const Case c : {Case{20, 0}, Case{17.5, 50}, Case{12, -130}}) {
    SCOPED_TRACE(testing::Message() << "incidence " << c.theta << ", " << c.phi);
    const BsdfError exact = ViewBsdfError(Lambertian(), IncidenceView(c.theta, c.phi, 1.0), *set);
    const std::vector<std::uint64_t> counts = TraceRegions(dir.str(), c.theta, c.phi, kRays, exact.rings.edges);
    std::uint64_t n = 0;
    for (const std::uint64_t k : counts) n += k;
    ASSERT_EQ(n, static_cast<std::uint64_t>(kRays));
    // The counts against the tables' exact shares: a correct plug-in fails
    // the test once in a million runs.
    std::vector<double> observed(counts.begin(), counts.end()), probabilities;
    for (const BsdfRegion& r : exact.regions) probabilities.push_back(r.tablesShare);
    const stats::ChiSquareResult chi = stats::ChiSquareTest(observed, probabilities);
    EXPECT_GE(chi.pValue, tqln::test::kSignificance) << chi.Describe();
    // The worst region the rays show, and its ratio to the model, within a
    // percentage point of what the tables give.
    const BsdfRegion& worst = *exact.Worst();
    const double rays = static_cast<double>(counts[static_cast<std::size_t>(exact.worst)]) / static_cast<double>(n);
    EXPECT_NEAR(rays / worst.sourceShare, worst.ratio, 0.01);
    std::size_t raysWorst = 0;
    double raysError = -1;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (!exact.regions[i].Judged()) continue;
      const double e = std::fabs(static_cast<double>(counts[i]) / static_cast<double>(n) / exact.regions[i].sourceShare - 1);
      if (e > raysError) {
        raysError = e;
        raysWorst = i;
      }
    }
    EXPECT_NEAR(raysError, worst.Error(), 0.01) << "rays' worst region " << raysWorst << ", the tables' " << exact.worst;
  }
}

// make-tables judges every node: a warning above 10 % without a tolerance,
// a failure beyond the one given, the whole map of every node in the JSON.
TEST(BsdfError, MakeTablesWarnsOfARegionOffByMoreThanTenPercentAndFailsBeyondTheTolerance) {
  TempDir dir;
  const ToolRun json = RunTool({"make-tables", (dir.path() / "lambertian").string(), "--model", "lambertian", "--rho",
                                "0.85", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  const double worst = doc["bsdf"]["worst_error"].get<double>();
  // Row 50 serves every angle from 50 degrees on at oblique incidence.
  EXPECT_GT(worst, 0.10);
  EXPECT_EQ(doc["bsdf"]["worst"]["limit"], "one azimuth row");
  EXPECT_TRUE(doc["bsdf"]["tolerance_percent"].is_null());
  EXPECT_TRUE(doc["bsdf"]["passed"].get<bool>());
  ASSERT_EQ(doc["nodes"].size(), 35u);
  for (const nlohmann::json& node : doc["nodes"]) {
    const nlohmann::json& map = node["bsdf"];
    ASSERT_EQ(map["ring_edges_deg"].size(), 8u);
    ASSERT_EQ(map["ratio"].size(), 7u);
    ASSERT_EQ(map["ratio"][0].size(), 8u);
    EXPECT_LE(map["worst"]["error"].get<double>(), worst + 1e-12);
  }
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{}, 0, "Warning: the BSDF is off by more than 10 % in a region of 1 % of the light or more at "},
      {{"--bsdf-tolerance", fmt::format("{:g}", worst * 100 - 1)}, 1, "error: the BSDF is off by more than --bsdf-tolerance"},
      {{"--bsdf-tolerance", fmt::format("{:g}", worst * 100 + 1)}, 0, "The BSDF holds --bsdf-tolerance"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"make-tables", (dir.path() / "text").string(), "--model", "lambertian", "--rho",
                                     "0.85", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(fmt::format("worst off by {:.1f} %", worst * 100)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("where one azimuth row serves every angle from 50 degrees on: the format's"), std::string::npos);
  }
  // A failed tolerance leaves the set written, to be looked into.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "text" / "ZEV" / "TQLN7316507.bin"));
}

// show, given the model, judges what it shows: the blend at an incidence,
// the highlighted table at its node; the whole map in its JSON.
TEST(BsdfError, ShowComparesTheBlendOrTheTableItShowsWithTheModelByRegion) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--rho", "0.85"}).status, 0);
  std::string error;
  const auto set = LoadTableSet(dir.str(), error);
  ASSERT_TRUE(set) << error;
  struct Case {
    std::vector<std::string> view;
    ShowView shown;
  };
  const Case cases[] = {{{"--incidence", "17.5,50"}, IncidenceView(17.5, 50, 1.0)}, {{"--table", "503"}, NodeView(503, 1.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view[0]);
    const BsdfError exact = ViewBsdfError(Lambertian(), c.shown, *set);
    std::vector<std::string> args = {"show", dir.str(), "--model", "lambertian", "--rho", "0.85"};
    args.insert(args.end(), c.view.begin(), c.view.end());
    const ToolRun text = RunTool(args);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(fmt::format("worst off by {:.1f} %", exact.WorstError() * 100)), std::string::npos) << text.out;
    // show takes no tolerance, and says none.
    EXPECT_EQ(text.out.find("--bsdf-tolerance"), std::string::npos) << text.out;
    args.push_back("--json");
    const ToolRun json = RunTool(args);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json bsdf = nlohmann::json::parse(json.out)["bsdf"];
    EXPECT_NEAR(bsdf["worst"]["error"].get<double>(), exact.WorstError(), 1e-12);
    for (int ring = 0; ring < 7; ++ring) {
      for (int sector = 0; sector < 8; ++sector) {
        EXPECT_NEAR(bsdf["tables_share"][ring][sector].get<double>(),
                    exact.regions[static_cast<std::size_t>(ring * 8 + sector)].tablesShare, 1e-15);
      }
    }
    EXPECT_EQ(bsdf["verdict"]["passed"], true);
  }
  // Without the model, nothing of it.
  const ToolRun plain = RunTool({"show", dir.str(), "--json"});
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("bsdf"));
}

// trace --model judges the tables' BSDF at its incidence, the map the rays
// are binned against above: a warning above 10 %, a failure beyond the
// tolerance, the tables' and the rays' maps in the JSON.
TEST(BsdfError, TraceOfTheLambertianAtTwentyDegreesWarnsAndFailsBelowItsWorstRegion) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--rho", "0.85"}).status, 0);
  std::string error;
  const auto set = LoadTableSet(dir.str(), error);
  ASSERT_TRUE(set) << error;
  const BsdfError exact = ViewBsdfError(Lambertian(), IncidenceView(20, 0, 1.0), *set);
  ASSERT_GT(exact.WorstError(), 0.10);
  // Row 50 chosen by the error it leaves from 50 degrees on; the model's
  // azimuths pooled there left 35 % in the worst region and 6.7 % mean.
  EXPECT_LT(exact.WorstError(), 0.25);
  EXPECT_LT(exact.meanError, 0.063);
  const std::vector<std::string> trace = {"trace", dir.str(), "--incidence", "20,0", "--rays", "100000",
                                          "--model", "lambertian", "--rho", "0.85"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = trace;
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
  };
  const ToolRun json = with({"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json bsdf = nlohmann::json::parse(json.out)["source"]["bsdf"];
  EXPECT_NEAR(bsdf["tables"]["worst"]["error"].get<double>(), exact.WorstError(), 1e-12);
  EXPECT_EQ(bsdf["tables"]["worst"]["ring"], exact.Worst()->ring);
  EXPECT_EQ(bsdf["rays"]["ratio"].size(), 7u);
  EXPECT_EQ(bsdf["verdict"]["passed"], true);
  const double percent = exact.WorstError() * 100;
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{}, 0, "Warning: the BSDF is off by more than 10 % in a region of 1 % of the light or more (up to"},
      {{"--bsdf-tolerance", fmt::format("{:g}", percent - 1)}, 1, "error: the BSDF is off by more than --bsdf-tolerance"},
      {{"--bsdf-tolerance", fmt::format("{:g}", percent + 1)}, 0, "The BSDF holds --bsdf-tolerance"},
  };
  for (const Case& c : cases) {
    const ToolRun run = with(c.options);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(fmt::format("worst off by {:.1f} %, ratio {:.3f}", percent, exact.Worst()->ratio)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("The 100,000 accepted rays, binned in the same regions: worst off by"), std::string::npos);
  }
  // A tolerance with no model to judge against is bad usage.
  const ToolRun alone = RunTool({"trace", dir.str(), "--incidence", "20,0", "--rays", "1000", "--bsdf-tolerance", "5"});
  EXPECT_EQ(alone.status, 2) << alone.out;
  EXPECT_NE(alone.err.find("--bsdf-tolerance judges the BSDF against the model's"), std::string::npos) << alone.err;
}

// import judges every node against the measured surface as make-tables
// does against its model.
TEST(BsdfError, ImportJudgesEveryNodeAgainstTheMeasurement) {
  TempDir dir;
  const std::string fixtures = std::string(TQLN_IMPORT_FIXTURES) + "/harvey-shack/";
  std::vector<std::string> import = {"import", (dir.path() / "tables").string()};
  for (const char* file : {"hs_0_0.txt", "hs_10_0.txt", "hs_20_0.txt", "hs_30_0.txt"}) import.push_back(fixtures + file);
  import.insert(import.end(), {"--rays", "0", "--force"});
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = import;
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
  };
  const ToolRun json = with({"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  const double worst = doc["bsdf"]["worst_error"].get<double>();
  ASSERT_GT(worst, 0);
  ASSERT_EQ(doc["nodes"].size(), 35u);
  EXPECT_EQ(doc["nodes"][0]["bsdf"]["source_share"].size(), 7u);
  EXPECT_EQ(with({"--bsdf-tolerance", fmt::format("{:g}", worst * 100 * 0.9)}).status, 1);
  const ToolRun held = with({"--bsdf-tolerance", fmt::format("{:g}", worst * 100 * 1.1)});
  EXPECT_EQ(held.status, 0) << held.out << held.err;
  EXPECT_NE(held.out.find("The plug-in's BSDF against the measurement's by region"), std::string::npos) << held.out;
}

TEST(BsdfError, AGaussianSetOfTwoDegreesHoldsATwoPercentToleranceAtEveryNode) {
  TempDir dir;
  const ToolRun run = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2", "--bsdf-tolerance", "2"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("The BSDF holds --bsdf-tolerance 2 % in every region of 1 % of the light or more at every node."),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace tqln::tool::test
