// The command line of every subcommand: numbers that are not finite, counts
// beyond their bounds and empty names are refused with one line and exit
// status 2; counts may be written as 1e6; unknown subcommands are named;
// every help text carries an example; --version gives the project's.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

// Counts newline characters, so a last line that lacks its newline isn't counted: "a\nb" gives 1,
// "a\nb\n" gives 2.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Usage, RefusesNumbersThatAreNotFiniteOrOutOfBounds) {
  // One directory serves every case, so the check after the loop sees what any of them left
  // behind.
  TempDir dir;
  const std::string d = dir.str();
  // The case must lie past four times the machine's thread count, so it is computed: 8 hardware
  // threads give "33". hardware_concurrency() may return 0 when it can't tell; the max then makes
  // this "5".
  const std::string tooManyThreads = std::to_string(4 * std::max(1u, std::thread::hardware_concurrency()) + 1);
  // Each row is one command line, the subcommand first. Several values sit just past a type's
  // range: 4294967296 is 2^32, one more than 32 bits hold, and 18446744073709551616 is 2^64, one
  // more than 64 bits hold. "0x1p1" is 2 as a hexadecimal float, a form strtod would take. The
  // --incidence rows spoil either half of the pair, or leave one out.
  const std::vector<std::vector<std::string>> cases = {
      {"make-tables", d, "--model", "gaussian", "--sigma", "nan"},
      {"make-tables", d, "--model", "gaussian", "--sigma-growth", "inf"},
      {"make-tables", d, "--model", "elliptical", "--orientation", "nan"},
      {"make-tables", d, "--model", "abg", "--A", "-inf"},
      {"make-tables", d, "--model", "gaussian", "--max-angle", "nan"},
      {"make-tables", d, "--model", "gaussian", "--threads", "1000000"},
      {"make-tables", "", "--model", "gaussian"},
      {"sweep", d, "--polar-step", "nan"},
      {"sweep", d, "--polar-max", "inf"},
      {"sweep", d, "--azimuth-step", "nan"},
      {"sweep", d, "--rays", "1.5"},
      {"sweep", d, "--threads", tooManyThreads},
      {"trace", d, "--incidence", "nan,3"},
      {"trace", d, "--incidence", "3,inf"},
      {"trace", d, "--incidence", "1"},
      {"trace", d, "--incidence", "1e300,0"},
      {"trace", d, "--incidence", "-5,0"},
      {"explain", d, "--incidence", "12,400", "--seed", "1"},
      {"trace", d, "--incidence", "1,2", "--rays", "0"},
      {"trace", d, "--incidence", "1,2", "--rays", "2e9"},
      {"trace", d, "--incidence", "1,2", "--seed", "nan"},
      {"trace", d, "--incidence", "1,2", "--seed", "-1"},
      {"trace", d, "--incidence", "1,2", "--seed", "4294967296"},
      {"trace", d, "--incidence", "1,2", "--seeds", "shuffled"},
      {"trace", d, "--incidence", "1,2", "--normal", "z+"},
      {"trace", d, "--incidence", "1,2", "--threads", "1000000"},
      {"trace", d},
      {"explain", d, "--incidence", "1,2", "--seed", "inf"},
      {"explain", d, "--incidence", "1,2", "--seed", "2.5"},
      {"check", ""},
      // Hexadecimal is no way to write a number here, and a negative or too
      // large whole number must not wrap around.
      {"trace", d, "--incidence", "1,2", "--rays", "0x10"},
      {"trace", d, "--incidence", "0x1p1,2"},
      {"make-tables", d, "--model", "gaussian", "--sigma", "0x1p1"},
      {"make-tables", d, "--model", "gaussian", "--threads", "0x2"},
      {"make-measurement", d, "--model", "gaussian", "--seed", "-1"},
      {"make-measurement", d, "--model", "gaussian", "--seed", "18446744073709551616"},
      {"make-measurement", d, "--model", "gaussian", "--seed", "0x10"},
      {"import", d, "in.csv", "--seed", "-1"},
      {"import", d, "in.csv", "--seed", "4294967296"},
      {"import", d, "in.csv", "--rays", "0x10"},
      {"check", d, "--max-lines", "0x10"},
      {"check", d, "--max-lines", "-1"},
      {"diff", d, d, "--top", "0x10"},
      {"pack", "t.csv", "t.bin", "--max-lines", "99999999999"},
  };
  for (const auto& args : cases) {
    const auto run = RunTool(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    // EXPECT rather than ASSERT, so one failing row doesn't hide those after it; the joined
    // arguments tell which row it was.
    EXPECT_EQ(run.status, 2) << shown << "\n" << run.out << run.err;
    // The reason, and the pointer to --help.
    EXPECT_EQ(Lines(run.err), 2u) << shown << "\n" << run.err;
    // A message that names a bound must not print the largest double, neither as 1.79769e+308 nor
    // written out in digits.
    EXPECT_EQ(run.err.find("e+308"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("179769313"), std::string::npos) << run.err;  // DBL_MAX in full
  }
  // The make-tables rows must be refused before anything of this name is made in the directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ZEV"));
}

TEST(Usage, CountsMayBeWrittenInExponentForm) {
  TempDir dir;
  // The trace below works on the directory this run fills, so a failure here ends the test.
  ASSERT_EQ(RunTool({"make-tables", dir.str(), "--model", "gaussian"}).status, 0);
  // 4e9 is below 2^32 but above 2^31 - 1, so the seed must not pass through a signed 32-bit
  // integer.
  const auto run = RunTool({"trace", dir.str(), "--incidence", "3,4", "--rays", "1e4", "--seed", "4e9"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The count is matched in plain digits, which shows that 1e4 was read whole and not cut off at
  // the "1".
  EXPECT_NE(run.out.find("Traced 10000 rays"), std::string::npos) << run.out;
}

TEST(Usage, NamesUnknownSubcommands) {
  const auto run = RunTool({"frobnicate", "x"});
  EXPECT_EQ(run.status, 2);
  // The whole list is matched, order included, so adding, renaming or moving a subcommand means
  // changing this text too.
  EXPECT_NE(run.err.find("Unknown subcommand \"frobnicate\"; the subcommands are check, make-tables, trace, explain, sweep, "
                         "import, make-measurement, show, dump, pack, diff."),
            std::string::npos)
      << run.err;
}

TEST(Usage, EveryHelpHasAnExampleAndTheVersionIsTheProjects) {
  // The list is kept by hand: a new subcommand's help is checked only once it is added here. The
  // first element spells out its type because the loop deduces the element type from it; the bare
  // braces after it carry none.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"check", "--help"}, {"make-tables", "--help"}, {"trace", "--help"},
        {"explain", "--help"}, {"sweep", "--help"}, {"import", "--help"}, {"make-measurement", "--help"},
        {"show", "--help"}, {"dump", "--help"}, {"pack", "--help"}, {"diff", "--help"}}) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 0);
    // Help is looked for on standard output, not standard error. On failure args[0] names the
    // subcommand, or "--help" for the tool's own text.
    EXPECT_NE(run.out.find("Example: tqln7316 "), std::string::npos) << args[0] << "\n" << run.out;
  }
  const auto version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  // The output is compared whole, so any extra line or word fails. The std::string makes the first
  // + join text, which two string literals can't do.
  EXPECT_EQ(version.out, std::string("tqln7316 ") + TQLN_PROJECT_VERSION + "\n");
}

}  // namespace
}  // namespace tqln::tool::test
