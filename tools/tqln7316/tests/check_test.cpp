// check against a set of deliberately broken files: every fault is named
// under its own file with its field, index and value, and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "tests/support/SetSwapper.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::LinearPolarTable;
using tqln::test::TableContents;
using tqln::test::TablePathFor;
using tqln::test::TempDir;
using tqln::test::WriteTableFile;
using tqln::test::WriteTableSet;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A sound table: p[k] = 0.3 k degrees, azimuths c degrees.
TableContents Sound() { return LinearPolarTable(0.3); }

struct Fault {
  int number;
  const char* expected;  // a line of check's report under that file
};

class BrokenSet : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTableSet(dir_.path(), Sound());
    const auto path = [&](int number) { return TablePathFor(dir_.path(), number); };
    std::filesystem::remove(path(101));
    WriteTableFile(path(102), Sound(), kTableFileBytes - 1000);
    WriteTableFile(path(103), Sound(), kTableFileBytes + 12);
    {
      TableContents t = Sound();
      t.polar[37] = kNaN;
      t.polar[38] = kInf;
      WriteTableFile(path(104), t);
    }
    {
      TableContents t = Sound();
      t.polar[5] = -1.5;
      WriteTableFile(path(105), t);
    }
    {
      TableContents t = Sound();
      t.polar[50] = 14.0;  // entry 49 is 14.7
      WriteTableFile(path(106), t);
    }
    {
      TableContents t = Sound();
      t.polar[100] = 55.0;
      WriteTableFile(path(107), t);
    }
    {
      TableContents t = Sound();
      for (int k = 95; k <= 100; ++k) t.polar[k] = 41.0 + (k - 95);
      WriteTableFile(path(201), t);
    }
    {
      TableContents t = Sound();
      t.At(3, 17) = std::numeric_limits<float>::quiet_NaN();
      WriteTableFile(path(202), t);
    }
    {
      TableContents t = Sound();
      t.At(4, 360) = 361.0f;
      WriteTableFile(path(203), t);
    }
    {
      TableContents t = Sound();
      t.At(5, 100) = 98.5f;  // column 99 is 99, column 101 is 101
      WriteTableFile(path(204), t);
    }
    std::filesystem::remove(path(205));
    std::filesystem::create_directory(path(205));
    WriteTableFile(path(206), Sound(), 0);
    {
      TableContents t = Sound();
      for (int c = 0; c < 361; ++c) t.At(7, c) = -static_cast<float>(c);  // columns 1 to 360 negative and decreasing
      WriteTableFile(path(207), t);
    }
    {
      TableContents t = Sound();
      t.scalar = kNaN;
      WriteTableFile(path(301), t);
    }
    // The scalar is a share of the light: beyond 0 to 1 is odd, at the ends
    // it is not.
    for (const auto& [number, scalar] : {std::pair{304, 1.5}, {305, -0.25}, {306, 1.0}, {307, 0.0}}) {
      TableContents t = Sound();
      t.scalar = scalar;
      WriteTableFile(path(number), t);
    }
    run_ = RunTool({"check", dir_.str(), "--verbose"});
  }

  TempDir dir_;
  ToolRun run_;
};

TEST_F(BrokenSet, NamesEveryFaultUnderItsFile) {
  const Fault faults[] = {
      {101, "error: the file is missing."},
      {102, "error: the file has 73460 bytes, 1000 short of the 74460 a table needs."},
      {103, "warning: the file has 12 bytes after the table's 74460; the plug-in ignores them."},
      {104, "error: polar quantile row, entry 37, is NaN, not a finite angle."},
      {104, "error: polar quantile row, entry 38, is +infinity, not a finite angle."},
      {105, "error: polar quantile row, entry 5, is -1.5 degrees, a negative scatter angle."},
      {106, "error: polar quantile row, entry 50, is 14 degrees, below entry 49 (14.7 degrees); quantiles must not decrease."},
      {107, "note: polar quantile row, entry 100, is 55 degrees; angles of 51 degrees or more take their azimuths from row 50."},
      {201, "note: polar quantile row, entry 95, is 41 degrees, beyond the cone limit of 40.55 degrees."},
      {201, "note: polar quantile row, entry 99, is 45 degrees, beyond the cone limit of 40.55 degrees."},
      {201, "note: and 1 more of the same kind (beyond cone limit)."},
      {201, "S = cos(theta)"},
      {202, "error: azimuth quantile grid, row 3, column 17, is NaN, not a finite angle."},
      {203, "error: azimuth quantile grid, row 4, column 360, is 361 degrees, outside 0 to 360 degrees."},
      {204, "error: azimuth quantile grid, row 5, column 100, is 98.5 degrees, below column 99 (99 degrees); quantiles must not decrease."},
      {205, "error: this is not a regular file."},
      {206, "error: the file has 0 bytes, 74460 short of the 74460 a table needs."},
      {207, "error: azimuth quantile grid, row 7, column 1, is -1 degrees, outside 0 to 360 degrees."},
      {207, "error: and 355 more of the same kind (azimuth out of range)."},
      {207, "error: and 355 more of the same kind (azimuth decreasing)."},
      {301, "warning: table scalar is NaN; no computation uses it, but it is normally a number."},
      {304, "warning: table scalar is 1.5, above 1; no computation uses it, but it is the total integrated scatter, a share of the light from 0 to 1."},
      {305, "warning: table scalar is -0.25, below 0; no computation uses it, but it is the total integrated scatter, a share of the light from 0 to 1."},
  };
  for (const Fault& f : faults) {
    EXPECT_NE(SectionFor(run_.out, f.number).find(f.expected), std::string::npos)
        << "table " << f.number << " should report: " << f.expected << "\n" << run_.out;
  }
}

TEST_F(BrokenSet, ReportsNothingForSoundFilesAndOnlyTheFaultPlanted) {
  // The sound files have no section at all.
  for (int number : {302, 303, 306, 307, 401, 507}) EXPECT_EQ(SectionFor(run_.out, number), "") << number;
  // A decreasing polar entry is one fault, not also a negative or a cone note.
  const std::string s106 = SectionFor(run_.out, 106);
  EXPECT_EQ(std::count(s106.begin(), s106.end(), '\n'), 1) << s106;
  // The NaN row entry of 104 is not also reported as a decrease of entry 39.
  EXPECT_EQ(SectionFor(run_.out, 104).find("decrease"), std::string::npos);
}

TEST_F(BrokenSet, SummarisesAndFails) {
  EXPECT_EQ(run_.status, 1);
  EXPECT_NE(run_.out.find("Checked 35 files in " + dir_.str() + ": 24 files sound, 11 files with errors;"),
            std::string::npos)
      << run_.out;
}

TEST(Check, PassesASetBuiltFromAModel) {
  TempDir dir;
  const auto made = RunTool({"make-tables", dir.str(), "--model", "elliptical", "--sigma-growth", "0.1"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto run = RunTool({"check", dir.str()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("35 files sound, 0 files with errors; 0 errors, 0 warnings, 0 notes."), std::string::npos)
      << run.out;
}

// A set for wide angles has notes in every table: told in one line a kind,
// with the tables they concern, while an error among them keeps its file's
// heading and line; --verbose lists the notes under their files again.
TEST(Check, TellsNotesByKindAndStillNamesAnErrorAmongThem) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "lambertian", "--threads", "4"}).status, 0);
  TableContents broken = Sound();  // no entry beyond the cone limit: no notes
  broken.polar[37] = kNaN;
  WriteTableFile(TablePathFor(dir.path(), 304), broken);
  const auto run = RunTool({"check", dir.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(SectionFor(run.out, 304).find("error: polar quantile row, entry 37, is NaN, not a finite angle."),
            std::string::npos)
      << run.out;
  for (const char* kind : {"polar entries beyond the cone limit of 40.55 degrees.",
                           "polar entries of 51 degrees or more, whose angles take their azimuths from row 50."}) {
    const auto at = run.out.find(kind);
    ASSERT_NE(at, std::string::npos) << kind << "\n" << run.out;
    const std::string line = run.out.substr(run.out.rfind('\n', at) + 1, run.out.find('\n', at) - run.out.rfind('\n', at));
    // Every table but the broken one, in position order: two runs.
    EXPECT_EQ(line.rfind("note: 34 tables (101-303, 305-507): ", 0), 0u) << line;
  }
  // Where the set came from, the heading of 304, its error and the warning
  // that it changed since the set was made, two kinds with their
  // explanations, the summary.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << run.out;
  for (int number : {101, 303, 507}) EXPECT_EQ(SectionFor(run.out, number), "") << number;
  const auto verbose = RunTool({"check", dir.str(), "--verbose"});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_NE(SectionFor(verbose.out, 101).find("note: polar quantile row, entry"), std::string::npos) << verbose.out;
  EXPECT_NE(SectionFor(verbose.out, 304).find("error: polar quantile row, entry 37"), std::string::npos);
  EXPECT_EQ(verbose.out.find("note: 34 tables"), std::string::npos);
  // The closing count is the same either way.
  EXPECT_EQ(run.out.substr(run.out.find("Checked 35 files")), verbose.out.substr(verbose.out.find("Checked 35 files")));
}

TEST(Check, SaysInOneLineWhenThereIsNoSetToCheck) {
  TempDir dir;
  std::ofstream(dir.path() / "a file") << "x";
  std::filesystem::create_directories(dir.path() / "zev a file");
  std::ofstream(dir.path() / "zev a file" / "ZEV") << "x";
  struct Case {
    std::string dir, line;
  };
  const Case cases[] = {
      {dir.str(), "There is no folder " + dir.str() + "/ZEV; the plug-in looks for the tables there.\n"},
      {(dir.path() / "missing").string(), "There is no directory " + (dir.path() / "missing").string() + ".\n"},
      {(dir.path() / "a file").string(), (dir.path() / "a file").string() + " is a file, not a directory.\n"},
      {(dir.path() / "zev a file").string(),
       (dir.path() / "zev a file" / "ZEV").string() + " is a file, not a folder; the plug-in looks for the tables in it.\n"},
  };
  for (const Case& c : cases) {
    const auto run = RunTool({"check", c.dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.line);
    const auto json = nlohmann::json::parse(RunTool({"check", c.dir, "--json"}).out);
    EXPECT_FALSE(json["passed"].get<bool>());
    EXPECT_EQ(json["error"].get<std::string>() + "\n", c.line);
    EXPECT_EQ(json["exit_status"], 1);
  }
}

TEST(Check, JsonHasEveryProblemAndTheVerdict) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  tqln::test::TableContents t = Sound();
  t.polar[37] = kNaN;
  WriteTableFile(TablePathFor(dir.path(), 304), t);
  const auto run = RunTool({"check", dir.str(), "--json"});
  EXPECT_EQ(run.status, 1);
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["command"], "check");
  EXPECT_FALSE(j["passed"].get<bool>());
  EXPECT_EQ(j["exit_status"], 1);
  EXPECT_EQ(j["findings"]["errors"], 1);
  EXPECT_EQ(j["files_with_errors"], 1);
  ASSERT_EQ(j["files"].size(), 35u);
  const auto& file = j["files"][TablePosition(304)];
  EXPECT_EQ(file["table"], 304);
  // The error, and the note that the file is not the one make-tables wrote.
  ASSERT_EQ(file["problems"].size(), 2u);
  EXPECT_EQ(file["problems"][0]["severity"], "error");
  EXPECT_EQ(file["problems"][0]["lines"][0], "polar quantile row, entry 37, is NaN, not a finite angle.");
  EXPECT_EQ(file["problems"][1]["severity"], "warning");
  EXPECT_EQ(j["manifest"]["changed_tables"], nlohmann::json::array({304}));
  EXPECT_TRUE(nlohmann::json::parse(RunTool({"check", (dir.path() / "none").string(), "--json"}).out).is_object());
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Check, ChecksOneWholeSetWhenAnotherIsSwappedInWhileItReads) {
  // Held once half the tables are read, another set takes the folder's
  // place: check checks one set whole, never the first half of one and the
  // rest of the other. The sets differ in every file: set 1's carry a byte
  // after the table, which check warns of.
  TempDir dir;
  tqln::test::SetSwapper swapper(dir.path());
  for (int swap = 0; swap < 2; ++swap) {
    const auto json = dir.path() / "check.json";
    HeldTool tool = StartToolHeldAt({"check", swapper.root().string(), "--json"}, "reading", json.string());
    ASSERT_NE(tool.pid, -1) << tool.err;
    swapper.SwapNow();
    EXPECT_EQ(LetGoAndWait(tool), 0) << tool.err;
    const auto j = nlohmann::json::parse(Slurp(json));
    ASSERT_EQ(j["files"].size(), 35u) << j.dump();
    std::set<int> warnings;
    for (const auto& file : j["files"]) warnings.insert(file["warnings"].get<int>());
    EXPECT_EQ(warnings.size(), 1u) << "check read tables of both sets: " << j.dump();
  }
}

TEST(Check, RejectsADirectoryNameTooLongForThePlugIn) {
  const auto run = RunTool({"check", std::string(380, 'd')});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("380 characters long; the plug-in accepts at most 379"), std::string::npos);
}

TEST(Check, BadUsageExitsWithTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, {"check", "a", "b"}, {"check", "--bogus", "x"}, {}, {"frobnicate"}, {"check", ""}}) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_EQ(RunTool({"check", "--help"}).status, 0);
  EXPECT_EQ(RunTool({"--help"}).status, 0);
}

}  // namespace
}  // namespace tqln::tool::test
