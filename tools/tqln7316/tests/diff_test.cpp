// diff: a set against itself differs nowhere; the one table edited in an
// otherwise equal set is found, whether the edit moves its scatter angles
// or only its azimuths; the distances between two models are those worked
// out independently, from closed forms and from the rows' continuous CDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/TableShapes.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/commands/DiffCommand.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/tests/RunTool.h"
#include "tests/support/SetSwapper.h"

namespace tqln::tool::test {
namespace {

using tqln::test::InMemoryTableSet;
using tqln::test::LinearPolarTable;
using tqln::test::TableContents;
using tqln::test::TablePathFor;
using tqln::test::TempDir;
using tqln::test::WriteTableSet;

// One polar draw in 32,767: the grain of every distance over the draws.
constexpr double kDrawGrain = 1.0 / 32767;

// Tables that differ from node to node, so that a table put in the wrong
// place would show.
TableContents Base(int number) {
  TableContents t = LinearPolarTable(0.2 + 0.005 * TablePosition(number));
  t.scalar = 0.2;
  return t;
}

nlohmann::json TableEntry(const nlohmann::json& j, int number) {
  for (const auto& t : j["tables"]) {
    if (t["table"] == number) return t;
  }
  return {};
}

TEST(Diff, ASetAgainstItselfDiffersNowhere) {
  TempDir dir;
  WriteTableSet(dir.path(), Base);
  const ToolRun run = RunTool({"diff", dir.str(), dir.str(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["same_bytes"], kTableCount);
  EXPECT_EQ(j["differ"], false);
  EXPECT_TRUE(j["most"].is_null());
  for (const auto& t : j["tables"]) {
    EXPECT_EQ(t["theta_ks"], 0.0);
    EXPECT_EQ(t["azimuth_distance"], 0.0);
    EXPECT_EQ(t["largest"], 0.0);
    EXPECT_EQ(t["mean_theta_deg"][0], t["mean_theta_deg"][1]);
  }
}

TEST(Diff, ComparesOneWholeSetWhenAnotherIsSwappedInWhileItReads) {
  // Held once half of A's tables are read, another set takes A's folder:
  // diff compares one whole set with B, the scalars of A's tables all one
  // set's, never the first half of one and the rest of the other.
  TempDir dir;
  tqln::test::SetSwapper swapper(dir.path());
  for (int swap = 0; swap < 2; ++swap) {
    const auto json = dir.path() / "diff.json";
    HeldTool tool = StartToolHeldAt({"diff", swapper.root().string(), (dir.path() / "source-0").string(), "--json"},
                                    "reading", json.string());
    ASSERT_NE(tool.pid, -1) << tool.err;
    swapper.SwapNow();
    LetGoAndWait(tool);
    std::ifstream in(json);
    std::stringstream text;
    text << in.rdbuf();
    const auto j = nlohmann::json::parse(text.str());
    ASSERT_EQ(j["tables"].size(), 35u) << tool.err;
    std::set<double> scalars;
    for (const auto& t : j["tables"]) scalars.insert(t["scalar"][0].get<double>());
    EXPECT_EQ(scalars.size(), 1u) << "diff read tables of both sets: " << j.dump();
  }
}

TEST(Diff, FindsTheOneEditedTable) {
  struct Case {
    const char* name;
    int number;
    std::function<void(TableContents&)> edit;
    const char* figure;  // the figure of the edited table that must move
  };
  const Case cases[] = {
      {"a polar entry", 206, [](TableContents& t) { t.polar[60] += 0.05; }, "theta_ks"},
      {"an azimuth in a band that gets light", 403, [](TableContents& t) { t.At(5, 100) += 0.5f; }, "azimuth_distance"},
      {"the scalar", 507, [](TableContents& t) { t.scalar = 0.25; }, "largest"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteTableSet(dir.path() / "a", Base);
    WriteTableSet(dir.path() / "b", [&](int number) {
      TableContents t = Base(number);
      if (number == c.number) c.edit(t);
      return t;
    });
    const ToolRun run = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string(), "--json"});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["most"], c.number) << c.name;
    EXPECT_EQ(j["same_bytes"], kTableCount - 1) << c.name;
    EXPECT_EQ(j["beyond_tolerance"], 1) << c.name;
    const auto edited = TableEntry(j, c.number);
    EXPECT_GT(edited[c.figure].get<double>(), 0) << c.name;
    // A tolerance above what moved lets the sets pass.
    const std::string tolerance = std::to_string(edited["largest"].get<double>() * 1.01);
    EXPECT_EQ(RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string(), "--tolerance", tolerance}).status, 0)
        << c.name;
    const ToolRun text = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string()});
    EXPECT_NE(text.out.find("Tables that differ most:\n"), std::string::npos);
    EXPECT_NE(text.out.find("\n    " + std::to_string(c.number) + "   "), std::string::npos) << text.out;
  }
}

TEST(Diff, AnEditWhereThePluginDrawsTheSameIsNoDifference) {
  // Entry 0 is never read, and no draw reaches azimuth band 40 of a table
  // whose scatter angles end at 30 degrees.
  TempDir dir;
  WriteTableSet(dir.path() / "a", LinearPolarTable(0.3));
  WriteTableSet(dir.path() / "b", [](int number) {
    TableContents t = LinearPolarTable(0.3);
    if (number == 104) t.polar[0] = -0.0;
    if (number == 105) t.At(40, 10) = 10.5f;
    return t;
  });
  const ToolRun run = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("33 are the same bit for bit, 2 differ only where the plug-in draws the same"), std::string::npos)
      << run.out;
}

TEST(Diff, ANonFiniteValueAlwaysDiffers) {
  // A NaN or an infinity compares false with everything, so it must not
  // drop out of the largest difference; it differs even where no draw
  // reads it (entry 0).
  struct Case {
    const char* name;
    std::function<void(TableContents&)> edit;
  };
  const Case cases[] = {
      {"a NaN scalar", [](TableContents& t) { t.scalar = std::nan(""); }},
      {"an infinite scalar", [](TableContents& t) { t.scalar = HUGE_VAL; }},
      {"a negative infinite scalar", [](TableContents& t) { t.scalar = -HUGE_VAL; }},
      {"a NaN polar entry 0", [](TableContents& t) { t.polar[0] = std::nan(""); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
    WriteTableSet(a, Base);
    WriteTableSet(b, [&](int number) {
      TableContents t = Base(number);
      if (number == 305) c.edit(t);
      return t;
    });
    for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
      const ToolRun text = RunTool({"diff", first, second});
      EXPECT_EQ(text.status, 1) << c.name << ": " << text.out << text.err;
      EXPECT_NE(text.out.find("The sets differ beyond the tolerance 0 in 1 table."), std::string::npos)
          << c.name << ": " << text.out;
      const ToolRun json = RunTool({"diff", first, second, "--json"});
      ASSERT_EQ(json.status, 1) << c.name << ": " << json.err;
      const auto j = nlohmann::json::parse(json.out);
      EXPECT_EQ(j["most"], 305) << c.name;
      EXPECT_EQ(j["beyond_tolerance"], 1) << c.name;
    }
  }
}

TEST(Diff, DistancesOfTwoLinearRowsMatchTheirClosedForms) {
  // p[k] = 0.3 k and 0.4 k degrees: above the first percent theta is even
  // over 0.3 to 30 and 0.4 to 40 degrees. The CDFs part most at 30 degrees,
  // where one is 1 and the other 30/40: KS = 0.25. The mean of the first is
  // the integral of 0.3 E over E up to 100, plus the first percent's cone
  // (0.3 sqrt(E)), plus half a draw's step for the draws at E = 100 v / 32767:
  // 15.0005 + 30 / (2 * 32767); its mean square likewise 300.00015 + 900 /
  // (2 * 32767).
  const auto a = InMemoryTableSet(LinearPolarTable(0.3));
  const auto b = InMemoryTableSet(LinearPolarTable(0.4));
  const TableDifference d = CompareTables(TableAt(*a, 0), TableAt(*b, 0), 101);
  EXPECT_NEAR(d.thetaDistance, 0.25, 2 * kDrawGrain);
  EXPECT_NEAR(d.meanA, 15.0005 + 30 * kDrawGrain / 2, 2e-4);
  EXPECT_NEAR(d.rmsA, std::sqrt(300.00015 + 900 * kDrawGrain / 2), 2e-4);
  EXPECT_NEAR(d.meanB / d.meanA, 4.0 / 3, 1e-4);
  EXPECT_EQ(d.azimuthDistance, 0.0);  // the same even azimuths
  EXPECT_FALSE(d.sameBytes);
}

// The share of the rays below theta that a polar row gives, as a continuous
// CDF written from the row's meaning rather than from the draws: within the
// cone of p[1] the first percent is spread evenly over solid angle (the
// share grows as sin^2(theta / 2)), above it each percent evenly over its
// angles.
double RowCdf(const PolarRow& p, double theta) {
  const double rad = std::acos(-1.0) / 180;
  if (theta <= 0) return 0;
  if (theta < p[1]) return std::pow(std::sin(theta * rad / 2) / std::sin(p[1] * rad / 2), 2) / 100;
  for (int k = 1; k < kPolarQuantileCount - 1; ++k) {
    if (theta < p[k + 1]) return (k + (theta - p[k]) / (p[k + 1] - p[k])) / 100;
  }
  return 1;
}

TEST(Diff, DistanceOfTwoModelsMatchesTheRowsContinuousCdf) {
  // Two Gaussians built by make-tables' own builder, compared over the
  // draws; independently, the largest gap between the continuous CDFs that
  // the polar rows define, on a fine grid of angles.
  ModelParameters narrow, wide;
  narrow.sigma = 1.5;
  wide.sigma = 2.5;
  for (const int number : {101, 305}) {
    const auto a = InMemoryTableSet(BuildTable(narrow, number));
    const auto b = InMemoryTableSet(BuildTable(wide, number));
    const TableDifference d = CompareTables(TableAt(*a, 0), TableAt(*b, 0), number);
    double largest = 0;
    const double top = b->polar[0][kPolarQuantileCount - 1];
    for (double theta = 0; theta <= top; theta += 1e-4) {
      largest = std::max(largest, std::fabs(RowCdf(a->polar[0], theta) - RowCdf(b->polar[0], theta)));
    }
    EXPECT_NEAR(d.thetaDistance, largest, 2 * kDrawGrain) << number;
    EXPECT_GT(d.thetaDistance, 0.3) << number;  // well apart: a real distance, not a grain
  }
}

TEST(Diff, PlotsTheTableThatDiffersMostAndRefusesBrokenSets) {
  TempDir dir;
  WriteTableSet(dir.path() / "a", Base);
  WriteTableSet(dir.path() / "b", [](int number) { return number == 302 ? LinearPolarTable(0.5) : Base(number); });
  const auto plot = dir.path() / "diff.png";
  const ToolRun run = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string(), "--plot", plot.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("Wrote the picture of table 302"), std::string::npos) << run.out;
  std::ifstream png(plot, std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");

  // A picture onto a table file is refused before any work.
  const auto table = TablePathFor(dir.path() / "a", 101);
  const ToolRun onto = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string(), "--plot", table.string()});
  EXPECT_EQ(onto.status, 1);
  EXPECT_NE(onto.err.find("named like a table file"), std::string::npos) << onto.err;
  EXPECT_EQ(onto.out, "");  // refused before any work
  // A set that check refuses is refused, with the file named.
  std::filesystem::remove(TablePathFor(dir.path() / "b", 404));
  const ToolRun broken = RunTool({"diff", (dir.path() / "a").string(), (dir.path() / "b").string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("TQLN7316404.bin: the file is missing"), std::string::npos) << broken.err;
  // A folder that is not there, or holds no tables, is one line each, not 35 missing files.
  const std::string missing = (dir.path() / "missing").string();
  std::filesystem::create_directory(dir.path() / "empty");
  const ToolRun none = RunTool({"diff", missing, (dir.path() / "empty").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "There is no directory " + missing + ".\nThere is no folder " + (dir.path() / "empty").string() +
                          "/ZEV; the plug-in looks for the tables there.\n");
}

}  // namespace
}  // namespace tqln::tool::test
