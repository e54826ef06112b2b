// sweep: the map of refusals over incidences shows where the plug-in serves.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

TEST(Sweep, MapsWhereThePluginRefuses) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2"}).status, 0);
  const std::string csv = (dir.path() / "sweep.csv").string(), png = (dir.path() / "sweep.png").string();
  constexpr int kRays = 4000;
  const auto run = RunTool({"sweep", dir.str(), "--rays", std::to_string(kRays), "--polar-step", "2.5",
                            "--azimuth-step", "90", "--seeds", "random", "--csv", csv, "--plot", png});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Calls refused, percent"), std::string::npos);
  EXPECT_NE(run.out.find("Mean scatter angle of the accepted rays"), std::string::npos);
  EXPECT_NE(run.out.find("Refusals begin at 22.5 degrees polar; from 25 degrees on every call is refused."),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(png));

  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "polar_deg,azimuth_deg,refused_fraction,mean_scatter_angle_deg");
  int cells = 0;
  while (std::getline(in, line)) {
    ++cells;
    std::istringstream fields(line);
    double polar, azimuth, refused, mean;
    char comma;
    fields >> polar >> comma >> azimuth >> comma >> refused >> comma >> mean;
    // Below 20 degrees nothing is refused, from 25 everything; between, the
    // share of calls that pick the missing polar node (p = fp).
    const double expected = polar <= 20 ? 0 : polar >= 25 ? 1 : (polar - 20) / 5;
    const double bound = 6 * std::sqrt(expected * (1 - expected) / kRays);
    EXPECT_NEAR(refused, expected, bound + 1e-12) << line;
    if (polar < 25) {
      EXPECT_GT(mean, 1.0) << line;
    }
  }
  EXPECT_EQ(cells, 13 * 5);  // polar 0 to 30 in 2.5, azimuth 0 to 360 in 90
}

TEST(Sweep, FewRaysPerIncidenceStillGiveTheTrueShares) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // Between 20 and 25 degrees a share fp of the calls picks a missing node.
  // With the default seeds a thousand rays per incidence show it; sequential
  // seeds made every call from 21 degrees on look refused.
  constexpr int kRays = 1000;
  const auto run = RunTool({"sweep", dir.str(), "--rays", std::to_string(kRays), "--polar-step", "1", "--polar-max", "25",
                            "--azimuth-step", "120", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["seeds"], "random");
  EXPECT_EQ(j["refusals_begin"], 21);
  EXPECT_EQ(j["all_refused_from"], 25);
  ASSERT_EQ(j["cells"].size(), 26u * 4);
  for (const auto& cell : j["cells"]) {
    const double polar = cell["polar"].get<double>();
    const double expected = polar <= 20 ? 0 : polar >= 25 ? 1 : (polar - 20) / 5;
    EXPECT_NEAR(cell["refused"].get<double>(), expected, 6 * std::sqrt(expected * (1 - expected) / kRays) + 1e-12)
        << cell.dump();
  }
  const auto sequential = RunTool({"sweep", dir.str(), "--rays", "100", "--polar-step", "5", "--seeds", "sequential"});
  EXPECT_NE(sequential.out.find("The seeds are sequential"), std::string::npos) << sequential.out;
}

TEST(Sweep, DrawsAMapWhoseValuesAreAllAlike) {
  // Every ray 2 degrees from the incoming one: the mean angle is the same to
  // rounding everywhere, and the colour scale must still get ticks (its
  // ticks once never stopped coming).
  TempDir dir;
  tqln::test::TableContents t = tqln::test::ConstantPolarTable(2);
  tqln::test::SetUniformAzimuth(t);
  tqln::test::WriteTableSet(dir.path(), t);
  const std::string png = (dir.path() / "sweep.png").string();
  const auto run = RunTool({"sweep", dir.str(), "--rays", "100", "--polar-step", "10", "--azimuth-step", "180", "--plot", png},
                           "timeout 60");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(png));
}

TEST(Sweep, ReportsBadUsageAndMissingTables) {
  TempDir dir;
  EXPECT_EQ(RunTool({"sweep", dir.str()}).status, 1);
  EXPECT_EQ(RunTool({"sweep", dir.str(), "--polar-step", "0"}).status, 2);
  EXPECT_EQ(RunTool({"sweep"}).status, 2);
}

}  // namespace
}  // namespace tqln::tool::test
