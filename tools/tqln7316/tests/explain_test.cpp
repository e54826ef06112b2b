// explain replays a call with the library's own code: its result and every
// slot it leaves must be what the dlopen'ed plug-in gives for the same block.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "plugin/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/Explain.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::PluginLibrary;
using tqln::test::TempDir;

// Both angles are in degrees, as IncidenceDirection takes them: theta from the surface normal, phi
// the azimuth.
struct Incidence2 {
  double theta, phi;
};

// Every incidence, seed and normal of the grid: the replay and the plug-in
// agree on the result and on all 300 slots.
void ExpectReplayMatchesPlugin(const std::string& dir) {
  // A failed ASSERT returns from this helper alone, not from the test that called it, so both
  // tests call it as their last statement.
  std::string error;
  const auto set = LoadTableSet(dir, error);
  ASSERT_NE(set, nullptr) << error;
  PluginLibrary plugin;
  // 4.999999 stays just below the 5 degree node; 22 has tables on its lower polar side only, so
  // the table draw decides between a result and a refusal; 30 lies beyond the tables.
  const Incidence2 incidences[] = {{0, 0}, {12.5, 40}, {4.999999, 10}, {22, 100}, {19, 200}, {17, 315}, {30, 0}};
  std::vector<double> seeds;
  for (int s = 0; s < 40; ++s) seeds.push_back(s);
  // Seeds that are not small whole numbers: the replay must turn a negative, a fraction, 2^32 - 1
  // and a value beyond 64 bits into the same generator seed as the plug-in.
  for (double s : {-1.0, 7.9, 4294967295.0, 1e20, 123456789.0}) seeds.push_back(s);
  // 7 incidences, 2 normals and 45 seeds make 630 calls for a table set.
  int accepted = 0, refused = 0;
  for (const auto& inc : incidences) {
    double k[3];
    IncidenceDirection(inc.theta, inc.phi, k);
    for (double normalZ : {1.0, -1.0}) {
      for (double seed : seeds) {
        double replay[kDataBlockSlots], host[kDataBlockSlots];
        FillBlock(replay, k, normalZ, seed, 0.7, dir);
        // The copy has to come before ExplainCall, which writes its results into replay; both
        // sides then start from identical bytes.
        std::memcpy(host, replay, sizeof replay);
        std::ostringstream text;
        const ExplainedCall call = ExplainCall(replay, *set, text);
        const int result = plugin.Scatter(host);
        ASSERT_EQ(call.result, result) << inc.theta << "," << inc.phi << " seed " << seed << " nz " << normalZ;
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 differ, and a NaN
        // matches only the same NaN.
        ASSERT_EQ(std::memcmp(replay, host, sizeof host), 0) << inc.theta << "," << inc.phi << " seed " << seed;
        (result == 0 ? accepted : refused)++;
      }
    }
  }
  // The grid reaches both outcomes.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

TEST(Explain, ReplayEqualsThePluginOnAModelSet) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "abg", "--B", "0.01"}).status, 0);
  ExpectReplayMatchesPlugin(dir.str());
}

TEST(Explain, ReplayEqualsThePluginOnHostileTables) {
  // Negative angles (restarts), angles beyond the cone limit and beyond row
  // 50, and a skewed azimuth grid.
  TempDir dir;
  tqln::test::WriteTableSet(dir.path(), [](int number) {
    tqln::test::TableContents t = tqln::test::LinearPolarTable(0.6);
    // The table number shifts these entries: a multiple of 7 gives -1.9 to -1.0, while 303
    // (remainder 2) gives 0.1 to 1.0, so only some tables cause restarts.
    for (int k = 1; k <= 10; ++k) t.polar[k] = -2.0 + 0.1 * k + (number % 7);
    // Entry 89 is 53.4 and entry 90 drops to 40, so the row is also out of order before it climbs
    // to 60.
    for (int k = 90; k <= 100; ++k) t.polar[k] = 40.0 + 2.0 * (k - 90);
    // Column 180 holds only 90 + r degrees, so half the columns cover the first quarter turn.
    for (int r = 0; r < kAzimuthRowCount; ++r)
      for (int c = 0; c < kAzimuthColumnCount; ++c) t.At(r, c) = static_cast<float>(c * c / 360.0 + r);
    return t;
  });
  ExpectReplayMatchesPlugin(dir.str());
}

TEST(Explain, PrintsEveryStepOfTheCall) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // 12.5 lies halfway between polar nodes and 40 two thirds of the way between azimuth nodes: 303
  // weighs 0.5 * 1/3 = 0.1667 and 304 0.5 * 2/3 = 0.3333.
  const auto run = RunTool({"explain", dir.str(), "--incidence", "12.5,40", "--seed", "5"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* step : {"Seed: slot 16 = 5, the generator is seeded with 5.", "Incidence: polar angle P = 12.5",
                           "fractions fp = 0.5, fa = 0.6666666667", "303 0.1667, 304 0.3333, 403 0.1667, 404 0.3333.",
                           "Table draws: r1 = ", "Table chosen: ", "scatter angle theta = ", "azimuth phi = ",
                           "accepted.", "Result 0: scattered direction (",
                           "The plug-in returns the same result and direction for this block."}) {
    // Only the presence of each step is tested, not its place in the report.
    EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
  }
  // Against the normal every attempt fails; the report stays short.
  const auto against = RunTool({"explain", dir.str(), "--incidence", "3,0", "--seed", "5", "--normal", "-z"});
  // A refused call is still a successful explanation, so the tool exits with 0.
  EXPECT_EQ(against.status, 0);
  EXPECT_NE(against.out.find("more attempts not shown, each ending: the candidate leaves on the far side of the normal"),
            std::string::npos);
  EXPECT_NE(against.out.find("The sampler gave up after 1000 restarts: the call returns -1."), std::string::npos);
  // The first attempt and 1000 restarts make 1001 attempts, so printing each one would break this
  // limit.
  EXPECT_LT(std::count(against.out.begin(), against.out.end(), '\n'), 100);
  // Beyond the grid the choice refuses.
  const auto beyond = RunTool({"explain", dir.str(), "--incidence", "26,0", "--seed", "1"});
  EXPECT_NE(beyond.out.find("is not one of the 35 tables: the call returns -1."), std::string::npos) << beyond.out;
}

TEST(Explain, ReportsBadUsageAndMissingTables) {
  TempDir dir;
  const auto missing = RunTool({"explain", dir.str(), "--incidence", "1,2", "--seed", "3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("can't be loaded; run tqln7316 check"), std::string::npos) << missing.err;
  // The folder is still empty here, so status 2 instead of 1 also shows that the arguments are
  // judged before the tables are loaded. The first entry must name its type, because the bare
  // braces after it give the compiler nothing to deduce from.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"explain", dir.str(), "--incidence", "1,2"},
           {"explain", dir.str(), "--incidence", "12", "--seed", "3"},
           {"explain", dir.str(), "--incidence", "a,b", "--seed", "3"},
           {"explain", dir.str(), "--incidence", "1,2", "--seed", "3", "--normal", "+x"},
       }) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
}  // namespace tqln::tool::test
