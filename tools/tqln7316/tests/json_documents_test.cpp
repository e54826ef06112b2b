// Every command's --json document as a script reads it: one head (the tool,
// its version, the command), keys in snake_case all the way down, and
// make-tables' figures the same as the set it wrote.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

#ifndef TQLN_PROJECT_VERSION
#error "TQLN_PROJECT_VERSION must give the project's version"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

bool SnakeCase(const std::string& key) {
  if (key.empty() || !std::islower(static_cast<unsigned char>(key.front()))) return false;
  for (char c : key) {
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
  }
  return true;
}

// The keys of `j` and of everything in it that are not snake_case, with where they are.
void CollectBadKeys(const nlohmann::json& j, const std::string& where, std::vector<std::string>& bad) {
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (!SnakeCase(key)) bad.push_back(where + "/" + key);
      CollectBadKeys(value, where + "/" + key, bad);
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) CollectBadKeys(j[i], where + "/" + std::to_string(i), bad);
  }
}

TEST(JsonDocuments, EveryCommandHasTheHeadAndSnakeCaseKeys) {
  TempDir dir;
  const std::string set = (dir.path() / "set").string(), plot = (dir.path() / "t.svg").string();
  const std::string made = (dir.path() / "made").string(), report = (dir.path() / "nodes.csv").string();
  ASSERT_EQ(RunTool({"make-tables", set, "--model", "gaussian"}).status, 0);
  struct Case {
    std::string command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // An output beside the figures, so that "outputs" has a key.
      {"make-tables", {"make-tables", made, "--model", "gaussian", "--report", report, "--json"}},
      {"check", {"check", set, "--json"}},
      {"check", {"check", (dir.path() / "none").string(), "--json"}},
      // The source model too, whose comparison has keys of its own.
      {"trace",
       {"trace", set, "--incidence", "12.5,40", "--rays", "20000", "--model", "gaussian", "--plot", plot, "--json"}},
      {"show", {"show", set, "--incidence", "12.5,40", "--json"}},
      {"diff", {"diff", set, made, "--json"}},
      {"sweep", {"sweep", set, "--rays", "100", "--polar-step", "10", "--azimuth-step", "180", "--json"}},
  };
  for (const Case& c : cases) {
    const auto run = RunTool(c.args);
    ASSERT_LE(run.status, 1) << c.args[1] << "\n" << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["tool"], "tqln7316") << c.command;
    EXPECT_EQ(j["version"], TQLN_PROJECT_VERSION) << c.command;
    EXPECT_EQ(j["command"], c.command);
    std::vector<std::string> bad;
    CollectBadKeys(j, c.command, bad);
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
  }
}

TEST(JsonDocuments, MakeTablesGivesTheScalarsAndFiguresOfTheSetItWrote) {
  TempDir dir;
  const std::string report = (dir.path() / "nodes.csv").string();
  const auto run = RunTool({"make-tables", dir.str(), "--model", "abg", "--A", "0.01", "--B", "0.001", "--g", "2",
                            "--max-angle", "60", "--report", report, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);  // the document alone on standard output
  EXPECT_NE(run.err.find("Note: scatter angles up to 60 degrees go beyond the cone limit"), std::string::npos)
      << run.err;  // the notes are messages
  ASSERT_EQ(j["scalars"].size(), 35u);
  ASSERT_EQ(j["nodes"].size(), 35u);
  for (int position = 0; position < kTableCount; ++position) {
    const host::TableFileRead read = host::ReadTableFile(host::TableFilePath(dir.str(), TableNumberAt(position)));
    ASSERT_EQ(read.state, host::TableFileState::kComplete);
    EXPECT_EQ(j["scalars"][position].get<double>(), read.contents.scalar) << position;
    EXPECT_EQ(j["nodes"][position]["table"], TableNumberAt(position));
    EXPECT_EQ(j["nodes"][position]["tis"].get<double>(), read.contents.scalar);
    EXPECT_GT(j["nodes"][position]["share_within_max_angle"].get<double>(), 0.5);
  }
  EXPECT_EQ(j["host_scatter_fraction"], j["scalars"][0]);
  EXPECT_EQ(j["max_angle_deg"], 60.0);
  EXPECT_EQ(j["folder"], (dir.path() / "ZEV").string());
  EXPECT_EQ(j["outputs"]["report"], report);
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_TRUE(std::filesystem::exists(report));
}

// Linux names may hold any bytes: one that is not UTF-8 is still a document,
// its stray byte replaced, whether the run went to its end or was refused.
TEST(JsonDocuments, ANameThatIsNotUtf8StillGivesADocument) {
  TempDir dir;
  const std::string set = (dir.path() / "set\xff").string();
  ASSERT_EQ(RunTool({"make-tables", set, "--model", "gaussian"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {{{"check", set, "--json"}, 0}, {{"check", set + "/none", "--json"}, 1}};
  for (const Case& c : cases) {
    const auto run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["exit_status"], c.status);
    const std::string named = j.contains("error") ? j["error"].get<std::string>() : j["tables"].get<std::string>();
    EXPECT_NE(named.find("set\xEF\xBF\xBD"), std::string::npos) << named;  // U+FFFD
  }
}

}  // namespace
}  // namespace tqln::tool::test
