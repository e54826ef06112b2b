// --csv and --plot of trace and sweep: the places are checked before the
// work, the files appear whole or not at all, a table file is never written
// over, and one failed file does not stop the other.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
namespace fs = std::filesystem;

// Names the tool's temporaries carry.
bool HoldsTemporaries(const fs::path& dir) {
  // Walks subfolders too, and looks at each entry's own name only, so the name of the folder being
  // searched can't cause a match.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tqln7316-") != std::string::npos) return true;
  }
  return false;
}

// Checks the eight-byte signature that opens every PNG, not the picture after it. A missing or
// shorter file leaves zeros in the buffer and so gives false.
bool IsPng(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  // The length is given on both sides so that the comparison covers exactly eight bytes, whatever
  // their values.
  return std::string(signature, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh fixture, with its own table set and a separate folder for output. Keeping
// the two apart lets a test search out_ for leftovers without meeting the tables.
class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs against a
    // set that wasn't made.
    ASSERT_EQ(RunTool({"make-tables", tables_.str(), "--model", "gaussian"}).status, 0);
  }
  // The extra options go after the fixed ones. Three threads are used so that the CSV has to be
  // joined from several workers' rows.
  std::vector<std::string> Trace(const std::vector<std::string>& extra, const char* rays = "20000") const {
    std::vector<std::string> args = {"trace", tables_.str(), "--incidence", "12.5,40", "--rays", rays, "--threads", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TempDir tables_, out_;
};

TEST_F(Outputs, TraceWritesEveryRayInOrderAndThePicture) {
  const fs::path csv = out_.path() / "rays.csv", png = out_.path() / "trace.png";
  const auto run = RunTool(Trace({"--csv", csv.string(), "--plot", png.string()}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Wrote the rays to " + csv.string()), std::string::npos);
  EXPECT_NE(run.out.find("Wrote the picture to " + png.string()), std::string::npos);
  EXPECT_TRUE(IsPng(png));
  std::ifstream rays(csv);
  std::string line;
  std::getline(rays, line);
  EXPECT_EQ(line, "ray,seed,result,table,x,y,z,scatter_angle_deg,scatter_azimuth_deg");
  // Serves both as the number the next row must carry and as the count of rows read, so a gap, a
  // repeat or a swapped row stops the test at that line.
  long long expected = 0;
  for (; std::getline(rays, line); ++expected) {
    // stoll stops at the first comma, so it reads the ray column alone.
    ASSERT_EQ(std::stoll(line), expected) << line;  // the three workers' rows joined in order
    // Nine columns make eight commas; a row cut short or run into the next would differ.
    ASSERT_EQ(std::count(line.begin(), line.end(), ','), 8) << line;
  }
  EXPECT_EQ(expected, 20000);
  EXPECT_FALSE(HoldsTemporaries(out_.path()));
}

TEST_F(Outputs, PlacesThatCantBeWrittenFailBeforeTheWork) {
  // A regular file, used below as though it were a folder.
  std::ofstream(out_.path() / "a file") << "x";
  struct Case {
    std::string option, place, reason;
  };
  const Case cases[] = {
      {"--csv", (out_.path() / "no such folder" / "rays.csv").string(), "No such file or directory"},
      {"--plot", (out_.path() / "no such folder" / "trace.png").string(), "No such file or directory"},
      {"--csv", (out_.path() / "a file" / "rays.csv").string(), "Not a directory"},
      {"--plot", out_.str(), "is a directory"},
  };
  for (const Case& c : cases) {
    // 10^9 rays would take minutes: the refusal must come first.
    for (const std::string command : {"trace", "sweep"}) {
      // Trace already names its subcommand and the set, while sweep takes no incidence and so
      // needs its own list of words.
      std::vector<std::string> args = command == "trace" ? Trace({c.option, c.place}, "1e9")
                                                         : std::vector<std::string>{"sweep", tables_.str(), "--rays", "1e9",
                                                                                    c.option, c.place};
      const auto run = RunTool(args);
      EXPECT_EQ(run.status, 1) << command << " " << c.option << " " << c.place;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
      // Together with the short running time, the missing summary shows that no tracing was done
      // before the refusal.
      EXPECT_EQ(run.out.find("Traced"), std::string::npos) << run.out;
    }
  }
}

// About 113 bytes a ray: the size is said before the rays are traced, and a
// CSV the disk can't take is refused then, with nothing left behind.
TEST_F(Outputs, TraceSaysTheCsvsSizeAndRefusesOneTheDiskCantTake) {
  const fs::path csv = out_.path() / "rays.csv";
  const auto run = RunTool(Trace({"--csv", csv.string()}));
  ASSERT_EQ(run.status, 0) << run.err;
  // 20,000 rays at 113 bytes are 2,260,000 bytes, printed in decimal megabytes.
  EXPECT_NE(run.err.find("The CSV of 20,000 rays will take about 2.26 MB.\n"), std::string::npos) << run.err;
  // The estimate may be off by 5 %, here 113,000 bytes, since the length of a row varies with its
  // numbers.
  EXPECT_NEAR(static_cast<double>(fs::file_size(csv)), 20000 * 113.0, 20000 * 113.0 * 0.05);
  // Removed so that the check at the end can only find a file from the second run.
  fs::remove(csv);
  // 10^9 rays on three threads ask for 113 GB and a third more while joined, with a tenth to spare.
  if (fs::space(out_.path()).available >= 166e9) GTEST_SKIP() << "this disk could take the CSV of 10^9 rays";
  const auto refused = RunTool(Trace({"--csv", csv.string()}, "1e9"));
  EXPECT_EQ(refused.status, 2);
  // The match stops just before the free space, which differs from one disk to the next.
  EXPECT_EQ(refused.err.rfind("The CSV of 1,000,000,000 rays would take about 113 GB and needs 166 GB free while its "
                              "parts are joined, but only ",
                              0),
            0u)
      << refused.err;
  EXPECT_NE(refused.err.find("; trace fewer rays, or write the CSV elsewhere.\n"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_FALSE(HoldsTemporaries(out_.path()));
}

TEST_F(Outputs, TableFilesAreNeverWrittenOver) {
  const fs::path table = tables_.path() / "ZEV" / "TQLN7316101.bin";
  const std::string before = Slurp(table);
  fs::create_directory(out_.path() / "elsewhere");
  // Three different grounds for refusal: an existing table, a new file of any name inside the
  // set's ZEV folder, and a table's file name in a folder that holds no set.
  for (const fs::path& place : {table, tables_.path() / "ZEV" / "notes.png",
                                out_.path() / "elsewhere" / "TQLN7316999.bin"}) {
    const auto run = RunTool(Trace({"--plot", place.string()}, "1000"));
    EXPECT_EQ(run.status, 1) << place;
    EXPECT_NE(run.err.find("table file"), std::string::npos) << run.err;
    // The table exists beforehand and is left out here; its bytes are compared after the loop. The
    // other two places must not have come into being.
    EXPECT_FALSE(fs::exists(place) && place != table) << place;
  }
  EXPECT_EQ(Slurp(table), before);
  EXPECT_FALSE(HoldsTemporaries(tables_.path()));
}

TEST_F(Outputs, AFailedCsvStillWritesThePictureAndSaysWhy) {
  const fs::path csv = out_.path() / "rays.csv", png = out_.path() / "trace.png";
  // Files may grow to 256 kB: the picture fits, 20,000 rays of CSV don't.
  const auto run = RunTool(Trace({"--csv", csv.string(), "--plot", png.string()}), "ulimit -f 512;");
  // The status reports the failed CSV even though the picture was written, so a script can't take
  // the run for a full success.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  // The CSV of 20,000 rays is some 2.26 MB, so the limit strikes partway through the writing, and
  // what was written by then must be gone.
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_TRUE(IsPng(png)) << run.out;
  EXPECT_FALSE(HoldsTemporaries(out_.path()));
}

TEST_F(Outputs, AnInterruptedTraceLeavesNoPartialCsv) {
  // Both rounds use the same CSV path, so the second also relies on the first having left nothing
  // there.
  for (int signal : {SIGINT, SIGTERM}) {
    const fs::path csv = out_.path() / "rays.csv";
    // Held while the rows are being written, then stopped.
    HeldTool tool = StartToolHeldAt(Trace({"--csv", csv.string()}, "1e5"), "tracing");
    ASSERT_NE(tool.pid, -1) << tool.err;
    // Proves that the tool was stopped in the middle of its writing. Without this, the checks
    // after the signal would also pass for a run that had not yet opened a file.
    ASSERT_TRUE(HoldsTemporaries(out_.path()));
    // Follows the shell's convention for a process ended by a signal: 130 for SIGINT, which is 2,
    // and 143 for SIGTERM, which is 15.
    EXPECT_EQ(InterruptHeld(tool, signal), 128 + signal) << tool.err;
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_FALSE(HoldsTemporaries(out_.path()));
  }
}

TEST_F(Outputs, SweepWritesItsGridAndPictureWhole) {
  const fs::path csv = out_.path() / "sweep.csv", png = out_.path() / "sweep.png";
  // Few rays and wide steps keep the run short; the test is about the files, not the figures in
  // them.
  const auto run = RunTool({"sweep", tables_.str(), "--rays", "100", "--polar-step", "10", "--azimuth-step", "180", "--csv",
                            csv.string(), "--plot", png.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(IsPng(png));
  // Only the header is compared, as the start of the file; the rows below it are not checked.
  EXPECT_EQ(Slurp(csv).rfind("polar_deg,azimuth_deg,refused_fraction,mean_scatter_angle_deg\n", 0), 0u);
  EXPECT_FALSE(HoldsTemporaries(out_.path()));
}

}  // namespace
}  // namespace tqln::tool::test
