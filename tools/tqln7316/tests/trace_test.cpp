// trace: the plug-in driven as a host drives it reproduces the distribution
// of the model a set was built from, and the command reports what it saw.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "plugin/ScatterCall.h"
#include "stats/Statistics.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/PluginHost.h"
#include "tools/tqln7316/Trace.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kRad = std::acos(-1.0) / 180.0;

TraceRun TraceWithPlugin(const std::string& dir, double theta, double phi, long long rays) {
  PluginHost plugin;
  std::string error;
  EXPECT_TRUE(plugin.Open(DefaultPluginPath(), error)) << error;
  TraceSettings s;
  s.dir = dir;
  s.thetaDeg = theta;
  s.phiDeg = phi;
  s.rays = rays;
  s.threads = 4;
  s.seed = 2024;
  s.seeds = SeedMode::kRandom;
  return TraceRays(s, plugin.scatter(), nullptr);
}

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
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "abg", "--A", "0.02", "--B", "0.001", "--g", "2"}).status, 0);
  const TraceRun run = TraceWithPlugin(dir.str(), 0, 0, 400000);
  ASSERT_EQ(run.accepted, 400000);
  std::vector<double> angles;
  for (const RayRecord& r : run.rays) angles.push_back(r.angle);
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
  const TraceRun run = TraceWithPlugin(dir.str(), 0, 0, 400000);
  // At normal incidence a ray of scatter angle theta and azimuth phi leaves
  // along (-cos(phi) sin(theta), sin(phi) sin(theta), cos(theta)).
  constexpr int kRow = 3;
  std::vector<double> azimuths;
  for (const RayRecord& r : run.rays) {
    if (r.result != kCallSucceeded || r.angle < kRow || r.angle >= kRow + 1) continue;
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

TEST(Trace, ReportsUsageAngleQuantilesAndItsBound) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma-growth", "0.1"}).status, 0);
  const std::string png = (dir.path() / "trace.png").string(), csv = (dir.path() / "rays.csv").string();
  const auto run = RunTool({"trace", dir.str(), "--incidence", "12.5,40", "--rays", "200000", "--seeds", "random",
                            "--threads", "4", "--plot", png, "--csv", csv});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* text : {"Traced 200000 rays at incidence 12.5 degrees polar, 40 degrees azimuth",
                           "million rays per second", "Accepted 200000 (100.00%), refused 0 (0.00%)",
                           "the cell of table 303, fractions 0.5000 polar and 0.6667 azimuth", "  404  ",
                           "as the bilinear weights expect", "fraction   observed   expected from the tables",
                           "Kolmogorov-Smirnov distance", "exceeds", "The scattered rays follow the tables.",
                           "Wrote the picture to"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  std::ifstream picture(png, std::ios::binary);
  char signature[8] = {};
  picture.read(signature, 8);
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::ifstream rays(csv);
  std::string header;
  std::getline(rays, header);
  EXPECT_EQ(header, "ray,seed,result,table,x,y,z,scatter_angle_deg");
  long long lines = 0;
  for (std::string line; std::getline(rays, line);) ++lines;
  EXPECT_EQ(lines, 200000);
}

TEST(Trace, ReportsRefusals) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // Between 20 and 25 degrees the share of calls that pick the missing upper
  // node is refused: 40 % at 22 degrees.
  const auto edge = RunTool({"trace", dir.str(), "--incidence", "22,0", "--rays", "20000", "--seeds", "random"});
  EXPECT_EQ(edge.status, 0) << edge.out;
  const auto at = edge.out.find("refused ");
  ASSERT_NE(at, std::string::npos);
  const double refused = std::stod(edge.out.substr(at + 8));
  EXPECT_NEAR(refused, 8000, 6 * std::sqrt(20000 * 0.4 * 0.6)) << edge.out;
  EXPECT_NE(edge.out.find("601 (*)"), std::string::npos) << edge.out;
  // Two missing corners at once are counted apart.
  const auto corner = RunTool({"trace", dir.str(), "--incidence", "22,40", "--rays", "20000", "--seeds", "random"});
  EXPECT_NE(corner.out.find("603 (*)"), std::string::npos) << corner.out;
  EXPECT_NE(corner.out.find("604 (*)"), std::string::npos) << corner.out;
  EXPECT_NE(corner.out.find("as the bilinear weights expect"), std::string::npos) << corner.out;

  const auto beyond = RunTool({"trace", dir.str(), "--incidence", "30,0", "--rays", "1000"});
  EXPECT_EQ(beyond.status, 0);
  EXPECT_NE(beyond.out.find("refused 1000 (100.00%): 1000 found no table"), std::string::npos) << beyond.out;
  EXPECT_NE(beyond.out.find("beyond the tables' grid"), std::string::npos);

  const auto against = RunTool({"trace", dir.str(), "--incidence", "5,0", "--rays", "200", "--normal", "-z"});
  EXPECT_NE(against.out.find("200 ran out of attempts in the sampler"), std::string::npos) << against.out;
  EXPECT_NE(against.out.find("every candidate lies on its far side"), std::string::npos);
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

TEST(Trace, ReportsBadUsageAndMissingTables) {
  TempDir dir;
  const auto missing = RunTool({"trace", dir.str(), "--incidence", "1,2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("run tqln7316 check"), std::string::npos);
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"trace", dir.str()},
           {"trace", dir.str(), "--incidence", "1"},
           {"trace", dir.str(), "--incidence", "1,2", "--rays", "0"},
           {"trace", dir.str(), "--incidence", "1,2", "--seeds", "shuffled"},
           {"trace", dir.str(), "--incidence", "1,2", "--normal", "z+"},
       }) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
}  // namespace tqln::tool::test
