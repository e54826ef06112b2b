// check against the hostile table sets that the plug-in itself is tested
// with: every broken layout and every impossible contents is named under the
// file it is in, with what is wrong, and check never crashes or hangs on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/robust/HostileTableSets.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using namespace tqln::test;

constexpr int kBroken = 305;

struct Verdict {
  int status;          // check's exit status
  const char* phrase;  // what the report under the broken file must say
  bool wholeSet = false;  // the set can't be checked file by file: the one line says it
};

TEST(CheckHostile, NamesEveryBrokenLayout) {
  const std::map<std::string, Verdict> expected = {
      {"missing", {1, "error: the file is missing."}},
      {"short by one byte", {1, "error: the file has 74459 bytes, 1 short of the 74460"}},
      {"empty", {1, "error: the file has 0 bytes, 74460 short"}},
      {"much longer", {0, "warning: the file has 1048576 bytes after the table's 74460"}},
      {"a directory", {1, "error: this is not a regular file."}},
      {"ZEV a file", {1, "ZEV is a file, not a folder; the plug-in looks for the tables in it.", true}},
      {"root a file", {1, "is a file, not a directory.", true}},
  };
  for (const BreakageCase& c : AllBreakages()) {
    TempDir dir;
    WriteBrokenSet(dir.path(), c.breakage, kBroken);
    const ToolRun run = RunTool({"check", dir.str()});
    ASSERT_TRUE(expected.count(c.name)) << "no verdict for " << c.name;
    const Verdict& v = expected.at(c.name);
    EXPECT_EQ(run.status, v.status) << c.name;
    const std::string report = v.wholeSet ? run.out : SectionFor(run.out, kBroken);
    EXPECT_NE(report.find(v.phrase), std::string::npos) << c.name << ":\n" << run.out;
    if (v.wholeSet) {
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
  }
}

TEST(CheckHostile, NamesEveryImpossibleContents) {
  // Tiny positive angles are angles all the same, and wide ones are served
  // (with a note, or a warning where the plug-in folds them forward);
  // everything else is wrong.
  const std::map<std::string, Verdict> expected = {
      {"all NaN", {1, "is NaN, not a finite angle"}},
      {"polar NaN", {1, "entry 1, is NaN, not a finite angle"}},
      {"polar +inf", {1, "entry 1, is +infinity, not a finite angle"}},
      {"polar -inf", {1, "entry 1, is -infinity, not a finite angle"}},
      {"polar alternating infinities", {1, "not a finite angle"}},
      {"polar 1e300", {1, "is 1e+300 degrees, beyond 180 degrees: not a scatter angle"}},
      {"polar subnormal", {0, ""}},
      {"polar negative", {1, "a negative scatter angle"}},
      {"polar decreasing", {1, "quantiles must not decrease"}},
      {"polar falling through zero", {1, "a negative scatter angle"}},
      {"polar all 51 degrees", {0, "note: polar quantile row, entry 1, is 51 degrees; angles of 51 degrees or more take"}},
      {"polar 51 to 180 degrees", {0, "warning: polar quantile row, entry 69, is 140.01 degrees; from 139.45 degrees on"}},
      {"polar all 90 degrees", {0, "is 90 degrees; angles of 51 degrees or more take their azimuths from row 50"}},
      {"polar all 180 degrees", {0, "is 180 degrees; from 139.45 degrees on the plug-in tilts forward"}},
      {"polar 1e6 degrees", {1, "beyond 180 degrees: not a scatter angle"}},
      {"azimuth far outside", {1, "is 1000 degrees, outside 0 to 360 degrees"}},
      {"azimuth float max", {1, "outside 0 to 360 degrees"}},
      {"azimuth NaN", {1, "row 0, column 0, is NaN, not a finite angle"}},
      {"azimuth infinite", {1, "is -infinity, not a finite angle"}},
      {"azimuth decreasing", {1, "below column 0 (360 degrees); quantiles must not decrease"}},
  };
  for (const HostileContents& c : AllHostileContents()) {
    TempDir dir;
    WriteWellFormedSet(dir.path());
    WriteTableFile(TablePathFor(dir.path(), kBroken), c.table);
    // Every finding under its file, the notes too.
    const ToolRun run = RunTool({"check", dir.str(), "--verbose"});
    const std::string section = SectionFor(run.out, kBroken);
    ASSERT_TRUE(expected.count(c.name)) << "no verdict for " << c.name;
    const Verdict& v = expected.at(c.name);
    EXPECT_EQ(run.status, v.status) << c.name << ":\n" << run.out;
    EXPECT_NE(section.find(v.phrase), std::string::npos) << c.name << ":\n" << section;
  }
}

}  // namespace
}  // namespace tqln::tool::test
