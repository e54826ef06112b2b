// trace: the plug-in driven as a host drives it reproduces the distribution
// of the model a set was built from, and the verdict fails whatever does not
// follow the tables: a mirrored azimuth, sequential seeds' skewed table
// usage, runs with every call or nearly every call refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>

#include "plugin/ScatterCall.h"
#include "stats/Statistics.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tools/tqln7316/tests/TracedRays.h"

#ifndef TQLN_MIRRORED_PLUGIN
#error "TQLN_MIRRORED_PLUGIN must name the plug-in with the mirrored azimuth"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kRad = std::acos(-1.0) / 180.0;

// Counts of `values` in the cells between consecutive `edges`.
std::vector<double> Histogram(const std::vector<double>& values, const std::vector<double>& edges) {
  std::vector<double> counts(edges.size() - 1, 0.0);
  for (double v : values) {
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    if (it == edges.begin() || it == edges.end()) continue;
    counts[static_cast<std::size_t>(it - edges.begin() - 1)] += 1;
  }
  return counts;
}

// The ABg quantiles at normal incidence, g = 2, cut off at 40 degrees:
// sin^2(theta_k) = B ((1 + sin^2(40) / B)^(k/100) - 1).
std::vector<double> AbgPercentEdges(double b) {
  const double s2 = std::pow(std::sin(40 * kRad), 2);
  std::vector<double> edges;
  for (int k = 0; k <= 100; ++k) edges.push_back(std::asin(std::sqrt(b * (std::pow(1 + s2 / b, k / 100.0) - 1))) / kRad);
  edges.back() += 1e-9;  // the top angle itself belongs to the last cell
  return edges;
}

TEST(Trace, ReproducesTheScatterAngleDistributionOfTheModel) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "abg", "--A", "0.02", "--B", "0.001", "--g", "2", "--max-angle",
                     "40"}).status,
            0);
  const std::vector<RayRecord> rays = TraceWithPlugin(dir.str(), 0, 0, 400000);
  std::vector<double> angles;
  for (const RayRecord& r : rays) {
    ASSERT_EQ(r.result, kCallSucceeded);
    angles.push_back(AngleFromAxis(r));
  }
  // Each percent of the model's own distribution holds one percent of the rays.
  const std::vector<double> even(100, 0.01);
  const auto fit = stats::ChiSquareTest(Histogram(angles, AbgPercentEdges(0.001)), even);
  EXPECT_GE(fit.pValue, stats::kSignificance) << fit.Describe();
  // The same test tells a model with a B 10 % larger apart.
  const auto other = stats::ChiSquareTest(Histogram(angles, AbgPercentEdges(0.0011)), even);
  EXPECT_LT(other.pValue, stats::kSignificance) << other.Describe();
}

TEST(Trace, ReproducesTheAzimuthDistributionOfAnEllipticalModel) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "elliptical", "--sigma-major", "6", "--sigma-minor", "2",
                     "--orientation", "20", "--symmetrise"}).status, 0);
  const std::vector<RayRecord> rays = TraceWithPlugin(dir.str(), 0, 0, 400000);
  // At normal incidence a ray of scatter angle theta and azimuth phi leaves
  // along (-cos(phi) sin(theta), sin(phi) sin(theta), cos(theta)).
  constexpr int kRow = 3;
  std::vector<double> azimuths;
  for (const RayRecord& r : rays) {
    const double angle = AngleFromAxis(r);
    if (r.result != kCallSucceeded || angle < kRow || angle >= kRow + 1) continue;
    double phi = std::atan2(r.direction[1], -r.direction[0]) / kRad;
    azimuths.push_back(phi < 0 ? phi + 360 : phi);
  }
  ASSERT_GT(azimuths.size(), 20000u);
  // Expected share of each 10-degree cell from the closed-form band integral
  // (exp(-Q sa^2 / 2) - exp(-Q sb^2 / 2)) / Q over [3, 4) degrees, for the
  // mean of the ellipses at 20 and -20 degrees.
  const double s1 = 6 * kRad, s2 = 2 * kRad, sa = std::sin(kRow * kRad), sb = std::sin((kRow + 1) * kRad);
  auto h = [&](double phi) {
    double sum = 0;
    for (const double orientation : {20.0, -20.0}) {
      const double d = (180 - phi - orientation) * kRad;
      const double q = std::pow(std::cos(d) / s1, 2) + std::pow(std::sin(d) / s2, 2);
      sum += (std::exp(-0.5 * q * sa * sa) - std::exp(-0.5 * q * sb * sb)) / q;
    }
    return sum;
  };
  std::vector<double> edges, probabilities;
  for (int i = 0; i <= 36; ++i) edges.push_back(10.0 * i);
  for (int i = 0; i < 36; ++i) {
    double sum = 0;
    const int n = 200;
    for (int j = 0; j < n; ++j) sum += h(10.0 * i + (j + 0.5) * 10.0 / n);  // midpoint rule
    probabilities.push_back(sum);
  }
  const auto fit = stats::ChiSquareTest(Histogram(azimuths, edges), probabilities);
  EXPECT_GE(fit.pValue, stats::kSignificance) << fit.Describe();
}

// Tables whose azimuth is far from symmetric: q[r][c] = 360 (c / 360)^2, so
// the azimuth's CDF is sqrt(phi / 360) and most rays leave near phi = 0.
// Mirrored, the CDF becomes 1 - sqrt(1 - phi / 360).
void WriteLopsidedSet(const std::filesystem::path& root) {
  tqln::test::TableContents t = tqln::test::LinearPolarTable(0.2);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    for (int c = 0; c < kAzimuthColumnCount; ++c) t.At(r, c) = static_cast<float>(360.0 * (c / 360.0) * (c / 360.0));
  }
  tqln::test::WriteTableSet(root, t);
}

TEST(TraceVerdict, FailsAMirroredAzimuthAndPassesTheRealPlugin) {
  TempDir dir;
  WriteLopsidedSet(dir.path());
  const std::vector<std::string> args = {"trace", dir.str(), "--incidence", "12.5,40", "--rays", "200000", "--threads", "4"};
  const auto real = RunTool(args);
  EXPECT_EQ(real.status, 0) << real.out << real.err;
  EXPECT_NE(real.out.find("The scattered rays follow the tables"), std::string::npos) << real.out;

  std::vector<std::string> mirroredArgs = args;
  mirroredArgs.insert(mirroredArgs.end(), {"--plugin", TQLN_MIRRORED_PLUGIN});
  const auto mirrored = RunTool(mirroredArgs);
  EXPECT_EQ(mirrored.status, 1) << mirrored.out << mirrored.err;
  EXPECT_NE(mirrored.out.find("The scattered rays do NOT follow the tables."), std::string::npos) << mirrored.out;
  // The angle and the tables are right; the azimuth is what fails.
  EXPECT_NE(mirrored.out.find("The azimuth at every scatter angle fails"), std::string::npos) << mirrored.out;
  EXPECT_NE(mirrored.out.find("The azimuth at scatter angles from 3 to 4 degrees fails"), std::string::npos);
  EXPECT_EQ(mirrored.out.find("The scatter angle fails"), std::string::npos) << mirrored.out;
  EXPECT_EQ(mirrored.out.find("The table usage against the bilinear weights fails"), std::string::npos);
}

TEST(TraceVerdict, ReadsTheRealPluginsRaysBackInItsFrameAtObliqueIncidences) {
  // trace reads each ray's scatter angle and azimuth back through the frame
  // the sampler tilts in. Away from normal incidence every part of that frame
  // and of its inverse matters, and in each quadrant of incidence azimuth the
  // sign factors differ: a sign wrong anywhere turns or mirrors the azimuths
  // read back, which the lopsided tables tell from the real ones.
  TempDir dir;
  WriteLopsidedSet(dir.path());
  for (const char* incidence : {"20,40", "15,130", "12.5,230", "18,310"}) {
    const auto run = RunTool({"trace", dir.str(), "--incidence", incidence, "--rays", "100000", "--threads", "4"});
    EXPECT_EQ(run.status, 0) << incidence << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("The scattered rays follow the tables"), std::string::npos) << incidence << "\n" << run.out;
  }
}

TEST(TraceVerdict, WideAngleTablesPassTheRealPluginAndFailAMirroredAzimuth) {
  // Lambertian scatter up to 90 degrees at 20 degrees incidence: candidates
  // beyond 70 degrees may leave below the surface and restart, which the
  // expectation has to follow draw by draw; onto a normal -z only those
  // below are taken.
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--max-angle", "90"}).status, 0);
  const std::vector<std::string> args = {"trace", dir.str(), "--incidence", "20,30", "--threads", "4"};
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--rays", "1000000"}, std::vector<std::string>{"--rays", "100000", "--normal", "-z"}}) {
    std::vector<std::string> real = args;
    real.insert(real.end(), extra.begin(), extra.end());
    const auto run = RunTool(real);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("The scattered rays follow the tables"), std::string::npos) << run.out;
  }

  std::vector<std::string> mirroredArgs = args;
  mirroredArgs.insert(mirroredArgs.end(), {"--rays", "100000", "--plugin", TQLN_MIRRORED_PLUGIN});
  const auto mirrored = RunTool(mirroredArgs);
  EXPECT_EQ(mirrored.status, 1) << mirrored.out << mirrored.err;
  EXPECT_NE(mirrored.out.find("The azimuth at every scatter angle fails"), std::string::npos) << mirrored.out;
  EXPECT_EQ(mirrored.out.find("The scatter angle fails"), std::string::npos) << mirrored.out;
}

TEST(TraceVerdict, RunsWithEveryCallRefusedFail) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  struct Case {
    std::vector<std::string> extra;
    const char* said;
  };
  const Case cases[] = {
      {{"--incidence", "5,0", "--normal", "-z"}, "every candidate lies on its far side"},
      {{"--incidence", "30,0"}, "beyond the tables' grid"},
      {{"--incidence", "90,0"}, "beyond the tables' grid"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"trace", dir.str(), "--rays", "2000"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 1) << c.extra[1] << "\n" << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No verdict"), std::string::npos) << run.out;
  }
}

TEST(Trace, MarksTheNeighboursThatAreNoTables) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // At 22 degrees the upper polar nodes 603 and 604 are missing: the calls
  // that pick them are refused, as the verdict expects.
  const auto run = RunTool({"trace", dir.str(), "--incidence", "22,40", "--rays", "20000"});
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* text : {"603 (*)", "604 (*)", "(*) not a table of the set: calls that pick it are refused."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

TEST(TraceVerdict, TooFewAcceptedRaysGiveNoVerdict) {
  TempDir dir;
  tqln::test::TableContents sound = tqln::test::LinearPolarTable(0.2);
  tqln::test::SetUniformAzimuth(sound);
  tqln::test::TableContents broken = sound;
  broken.polar.fill(std::numeric_limits<double>::quiet_NaN());
  // 305 all NaN: at 10,60 (the node of 305) nearly every call picks it and
  // runs out of restarts; the few that pick the lower node's 205 are accepted.
  tqln::test::WriteTableSet(dir.path(), [&](int number) { return number == 305 ? broken : sound; });
  const auto nan = RunTool({"trace", dir.str(), "--incidence", "10,60", "--rays", "20000"});
  EXPECT_EQ(nan.status, 1) << nan.out;
  EXPECT_NE(nan.out.find("No verdict"), std::string::npos) << nan.out;
  EXPECT_NE(nan.out.find("run tqln7316 check"), std::string::npos) << nan.out;

  const auto few = RunTool({"trace", dir.str(), "--incidence", "3,4", "--rays", "999"});
  EXPECT_EQ(few.status, 1) << few.out;
  EXPECT_NE(few.out.find("Only 999 rays were accepted with a table: too few for a verdict"), std::string::npos) << few.out;
  EXPECT_EQ(RunTool({"trace", dir.str(), "--incidence", "3,4", "--rays", "1000"}).status, 0);
}

TEST(TraceVerdict, PredictsTheRefusalsOfATableThatIsNotANumber) {
  TempDir dir;
  tqln::test::TableContents sound = tqln::test::LinearPolarTable(0.2);
  tqln::test::SetUniformAzimuth(sound);
  tqln::test::TableContents broken = sound;
  broken.polar.fill(std::numeric_limits<double>::quiet_NaN());
  tqln::test::WriteTableSet(dir.path(), [&](int number) { return number == 303 ? broken : sound; });
  // At 12.5,40 a sixth of the calls pick 303 and are refused; the others
  // follow the three sound tables, as the verdict expects.
  const auto run = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "60000", "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_NEAR(j["refused_by_sampler"].get<double>(), 10000, 6 * std::sqrt(60000 / 6.0 * 5 / 6));
  EXPECT_TRUE(j["passed"].get<bool>());
}

// A Lambertian set near normal incidence: with the wrong normal the sampler
// gives up on 98 % of the calls and keeps the few candidates that happen to
// lie on the normal's side. The plug-in follows the tables either way, but a
// set that refuses most calls is a verdict of its own, and a failed run.
TEST(TraceVerdict, ASetThatRefusesMostCallsFailsApartFromTheTests) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--threads", "4"}).status, 0);
  struct Case {
    const char* normal;
    int status;
    bool servedBadly;
  };
  for (const Case& c : {Case{"-z", 1, true}, Case{"+z", 0, false}}) {
    const auto run = RunTool({"trace", dir.str(), "--incidence", "0.1,0", "--normal", c.normal, "--rays", "60000"});
    EXPECT_EQ(run.status, c.status) << c.normal << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;  // every test passes
    const auto said = run.out.find("The set serves this incidence and normal badly: 98% of the calls are refused");
    EXPECT_EQ(said != std::string::npos, c.servedBadly) << run.out;
    if (c.servedBadly) {
      EXPECT_NE(run.out.find("% of the calls are refused (the sampler runs out of attempts, as the tables make it); "
                             "is the normal right?\nThe scattered rays follow the tables (all "),
                std::string::npos)
          << run.out;
      const auto json = nlohmann::json::parse(
          RunTool({"trace", dir.str(), "--incidence", "0.1,0", "--normal", c.normal, "--rays", "60000", "--json"}).out);
      EXPECT_FALSE(json["passed"].get<bool>());
      EXPECT_NE(json["served_badly"].get<std::string>(), "");
      for (const auto& test : json["tests"]) EXPECT_TRUE(test["passed"].get<bool>()) << test["name"];
    }
  }
}

TEST(TraceVerdict, SequentialSeedsAreNamedAsTheCause) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // Seed + index makes the first draws of 1,000 calls nearly alike: the
  // table usage is far from the bilinear weights.
  const auto run = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "1000", "--seeds", "sequential"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("The table usage against the bilinear weights fails"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Every test here assumes independent draws"), std::string::npos) << run.out;
  // Random seeds are the default, and pass.
  const auto random = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "1000"});
  EXPECT_EQ(random.status, 0) << random.out;
  EXPECT_EQ(random.out.find("assumes independent draws"), std::string::npos);
}

TEST(Trace, ReportsUsageAngleQuantilesTestsAndTheirReferenceFigures) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma-growth", "0.1"}).status, 0);
  const auto run = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "200000", "--threads", "4"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* text :
       {"Traced 200000 rays at incidence 12.5 degrees polar, 40 degrees azimuth", "million rays per second",
        "Accepted 200000 (100.00%), refused 0 (0.00%)", "the cell of table 303, fractions 0.5000 polar and 0.6667 azimuth",
        "  404  ", "fraction   observed   expected from the tables", "table usage against the bilinear weights",
        "scatter angle  ", "azimuth at every scatter angle", "azimuth per band of scatter angle:",
        "At 200,000 accepted rays a correct plug-in's scatter-angle distance is below",
        "The scattered rays follow the tables"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

TEST(Trace, JsonHasTheFiguresOfTheTextAndTheVerdict) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  const auto run = RunTool({"trace", dir.str(), "--incidence", "22,40", "--rays", "20000", "--json"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["command"], "trace");
  EXPECT_EQ(j["rays"], 20000);
  EXPECT_EQ(j["seeds"], "random");
  EXPECT_EQ(j["accepted"].get<long long>() + j["refused_by_choice"].get<long long>() + j["refused_by_sampler"].get<long long>(),
            20000);
  // At 22 degrees the upper polar nodes are missing: 40 % of the calls.
  EXPECT_NEAR(j["refused_by_choice"].get<double>(), 8000, 6 * std::sqrt(20000 * 0.4 * 0.6));
  ASSERT_EQ(j["neighbours"].size(), 4u);
  EXPECT_EQ(j["neighbours"][2]["table"], 603);
  EXPECT_FALSE(j["neighbours"][2]["exists"].get<bool>());
  EXPECT_TRUE(j["passed"].get<bool>());
  EXPECT_EQ(j["exit_status"], 0);
  // Bonferroni over the tests listed.
  EXPECT_DOUBLE_EQ(j["test_level"].get<double>(), 1e-6 / static_cast<double>(j["tests"].size()));
  std::set<std::string> keys;
  for (const auto& t : j["tests"]) {
    keys.insert(t["key"].get<std::string>());
    EXPECT_TRUE(t["passed"].get<bool>()) << t.dump();
    EXPECT_GE(t["p"].get<double>(), j["test_level"].get<double>());
  }
  for (const char* key : {"usage", "sampler-refusals", "angle", "azimuth", "azimuth-band-2"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
}

TEST(Trace, ComparesTheRaysWithTheSourceModel) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "3"}).status, 0);
  auto source = [&](const char* sigma) {
    const auto run = RunTool({"trace", dir.str(), "--incidence", "0,0", "--rays", "200000", "--json", "--model",
                              "gaussian", "--sigma", sigma});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return nlohmann::json::parse(run.out)["source"];
  };
  // The model the set was built from: the tables hold it, and the rays
  // follow within their statistical spread (about 0.0035 at 2e5 rays at the
  // level of a millionth).
  const auto same = source("3");
  EXPECT_LT(same["tables"]["ks_distance"].get<double>(), 0.005);
  EXPECT_NEAR(same["tables"]["mean_ratio"].get<double>(), 1, 0.0025);
  EXPECT_NEAR(same["tables"]["rms_ratio"].get<double>(), 1, 0.0025);
  EXPECT_LT(same["rays"]["ks_distance"].get<double>(), 0.005 + 0.0035);
  EXPECT_EQ(same["rays"]["count"], 200000);
  // A model 10 % wider. Near the axis the scatter angle of a Gaussian of
  // width s has the CDF 1 - exp(-t^2 / (2 s^2)); for s = 3 and 3.3 the two
  // differ most at t^2 = 2 ln(1.21) / (1/9 - 1/10.89), by 0.0701.
  const auto wider = source("3.3");
  EXPECT_NEAR(wider["tables"]["ks_distance"].get<double>(), 0.0701, 0.004);
  EXPECT_NEAR(wider["rays"]["ks_distance"].get<double>(), 0.0701, 0.008);
  EXPECT_NEAR(wider["tables"]["mean_ratio"].get<double>(), 1 / 1.1, 0.003);
}

TEST(Trace, ComparesTheAzimuthWithTheSourceModelAndNamesTheFormatsPart) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian"}).status, 0);
  auto source = [&](const char* incidence, const char* model) {
    const auto run = RunTool({"trace", dir.str(), "--incidence", incidence, "--rays", "200000", "--json", "--model",
                              model});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return nlohmann::json::parse(run.out)["source"]["azimuth"];
  };
  // At normal incidence the Lambertian's azimuths are even at every angle,
  // and so is row 50: nothing departs.
  EXPECT_EQ(source("0,0", "lambertian")["departure"], "none");
  // At 20 degrees (table 503) a ring's light follows its cosine to the
  // normal, lopsided toward the normal's side and more so the wider the
  // ring. Below 50 degrees each degree's azimuths are the model's (to the
  // floats of the grid); from 50 on row 50 holds them pooled, and the bands
  // of 10 degrees depart by several times their bound: the format's.
  const auto oblique = source("20,30", "lambertian");
  EXPECT_EQ(oblique["departure"], "format");
  const auto& below = oblique["nearest_below50"];
  EXPECT_LT(below["ks_distance"].get<double>(), below["bound"].get<double>());
  EXPECT_LT(below["tables_ks_distance"].get<double>(), 1e-3);
  const auto& first = oblique["wide_bands"][0];
  EXPECT_EQ(first["from"], 50);
  EXPECT_GT(first["ks_distance"].get<double>(), 3 * first["bound"].get<double>());
  // Against another model the tables' own azimuths depart below 50 degrees
  // too: not the format's.
  EXPECT_EQ(source("20,30", "abg")["departure"], "below50");
  const auto text = RunTool({"trace", dir.str(), "--incidence", "20,30", "--rays", "200000", "--model", "lambertian"});
  EXPECT_NE(text.out.find("The difference is the format's: from 50 degrees on one row of the grid serves every angle"),
            std::string::npos)
      << text.out;
}

TEST(Trace, LoadsTheNamedPlugin) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  const auto copy = dir.path() / "copy.so";
  std::filesystem::copy_file(DefaultPluginPath(), copy);
  const auto run = RunTool({"trace", dir.str(), "--incidence", "3,4", "--rays", "1000", "--plugin", copy.string()});
  EXPECT_EQ(run.status, 0) << run.err;

  const auto none = RunTool({"trace", dir.str(), "--incidence", "3,4", "--plugin", (dir.path() / "none.so").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("can't be loaded"), std::string::npos) << none.err;
  const auto notPlugin = dir.path() / "text.so";
  std::ofstream(notPlugin) << "not a library\n";
  EXPECT_EQ(RunTool({"trace", dir.str(), "--incidence", "3,4", "--plugin", notPlugin.string()}).status, 1);
}

TEST(Trace, ReportsMissingTables) {
  TempDir dir;
  const auto missing = RunTool({"trace", dir.str(), "--incidence", "1,2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("run tqln7316 check"), std::string::npos);
}

}  // namespace
}  // namespace tqln::tool::test
