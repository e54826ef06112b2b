// Real exports through the whole import: a spreadsheet's three ways of
// writing one table give one table set, and calibrated detector readings a
// set whose scatter fraction is the stated front integral.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/readers/" + name; }

TEST(ImportExports, ByteOrderMarkAndSemicolonFilesGiveTheCleanFilesSet) {
  TempDir dir;
  const char* const files[] = {"spreadsheet_clean.csv", "spreadsheet_bom_units.csv", "spreadsheet_semicolon.csv"};
  for (const char* f : files) {
    const auto run = RunTool({"import", (dir.path() / f).string(), Fixture(f), "--rays", "0"});
    ASSERT_EQ(run.status, 0) << f << "\n" << run.err;
  }
  for (const char* f : {files[1], files[2]}) {
    const auto diff = RunTool({"diff", (dir.path() / files[0]).string(), (dir.path() / f).string()});
    EXPECT_EQ(diff.status, 0) << f << "\n" << diff.out << diff.err;
  }
}

TEST(ImportExports, CalibratedDetectorReadingsGiveTheStatedScatterFraction) {
  TempDir dir;
  const auto run = RunTool({"import", dir.str(), Fixture("goniometer_calibrated_ua.txt"), "--rays", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("the values in [uA] are a relative DSF, scaled by 0.0266935"), std::string::npos) << run.out;
  // The set's scatter fraction at the measured incidence, against the
  // stated 0.0625 over the front hemisphere.
  const std::size_t at = run.out.find("in the tables at this incidence");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::size_t from = run.out.rfind(");", at);
  const double tables = std::stod(run.out.substr(from + 2, at - from - 2));
  EXPECT_NEAR(tables, 0.0625, 0.02 * 0.0625) << run.out;
}

}  // namespace
}  // namespace tqln::tool::test
