// tqln7316 import as a user runs it: the committed fixtures through the
// command and the real plug-in (a retro-reflection peak that a 180-degree
// error in the incidence convention would move), the report it writes, and
// every refusal, each with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/PluginCopy.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/tracing/ImportTrace.h"
#include "tools/tqln7316/tests/RunTool.h"

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kRad = std::acos(-1.0) / 180;

std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/" + name; }

bool HasZev(const std::filesystem::path& dir) { return std::filesystem::exists(dir / "ZEV"); }

TEST(ImportCommand, RetroPeakComesBackTowardTheSource) {
  // The source at (20, 0): the specular reflection leaves at azimuth 180,
  // beta0 = (-sin 20, 0), and the retro peak lies at beta = (+sin 20, 0),
  // 2 sin 20 from it along the plane of incidence. Rays traced through the
  // plug-in at the specular ray must crowd there, and not at the places a
  // quarter turn away about the specular point, where only the lobe's far
  // wing is.
  TempDir dir;
  const auto run = RunTool({"import", dir.str(), Fixture("retro/retro_20_0.txt"), "--rays", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  tqln::test::PluginLibrary plugin;
  const double s = std::sin(20 * kRad);
  const double k[3] = {-s, 0, std::cos(20 * kRad)};
  const TracedRays rays = TraceThroughPlugin(plugin.scatter(), dir.str(), k, 200000, 2, 5);
  ASSERT_EQ(rays.refused, 0);
  auto near = [&](double x, double y) {
    long long n = 0;
    for (std::size_t i = 0; i < rays.bx.size(); ++i) n += std::hypot(rays.bx[i] - x, rays.by[i] - y) < 0.05;
    return n;
  };
  const long long retro = near(s, 0);
  const long long across = near(-s, 2 * s) + near(-s, -2 * s);
  // The peak (0.5 / sr over a width of 0.06) against the wing (2 (0.05 /
  // 0.68)^2 = 0.011 / sr): about 40 times as many rays, where a mirrored
  // table gives fewer.
  EXPECT_GT(retro, 10 * across / 2) << "retro " << retro << ", a quarter turn away " << across / 2;
  EXPECT_GT(retro, 2000);
}

// A measured tail too heavy for the format (Harvey-Shack, l = 0.001,
// s = -3.5): the import warns that the nodes give up the rms angle against
// the measurement, the set's manifest records it for check, and with
// --strict-fidelity the run fails, the set written all the same.
TEST(ImportCommand, ATailTooHeavyForTheFormatIsSaidToMissTheFidelityPromise) {
  TempDir dir;
  const std::string meas = (dir.path() / "meas").string(), tables = (dir.path() / "tables").string();
  ASSERT_EQ(RunTool({"make-measurement", meas, "--model", "harvey-shack", "--b0", "10", "--l", "0.001", "--s", "-3.5",
                     "--incidence", "0,10,20"})
                .status,
            0);
  std::vector<std::string> args = {"import", tables};
  for (const auto& entry : std::filesystem::directory_iterator(meas)) args.push_back(entry.path().string());
  // No grid resolves a lobe this narrow: the fit, which supplies nearly all
  // of the light, rests on no sample, and the verdict doubts it. Written
  // all the same, for what the format makes of such a tail.
  args.insert(args.end(), {"--rays", "0", "--threads", "2", "--accept-doubtful"});
  const auto warned = RunTool(args);
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.out.find("Warning: 35 of the 35 nodes miss the fidelity promise; given up: the rms angle "),
            std::string::npos)
      << warned.out;
  EXPECT_NE(warned.out.find("times the measurement's at 35 nodes"), std::string::npos) << warned.out;
  const auto checked = RunTool({"check", tables});
  EXPECT_EQ(checked.status, 0);
  EXPECT_NE(checked.out.find("Warning: when the set was made, 35 of the 35 nodes miss the fidelity promise"),
            std::string::npos)
      << checked.out;

  args.insert(args.end(), {"--force", "--strict-fidelity", "--json"});
  const auto strict = RunTool(args);
  EXPECT_EQ(strict.status, 1) << strict.err;
  const nlohmann::json doc = nlohmann::json::parse(strict.out);
  EXPECT_EQ(doc["exit_status"], 1);
  EXPECT_EQ(doc["passed"], false);
  EXPECT_EQ(doc["fidelity"]["holds"], false);
  EXPECT_EQ(doc["fidelity"]["given_up"], nlohmann::json::array({"rms_ratio"}));
  EXPECT_TRUE(HasZev(tables));
}

TEST(ImportCommand, ReportHasItsPicturesTablesAndFigures) {
  TempDir dir;
  const std::filesystem::path report = dir.path() / "report";
  std::vector<std::string> args = {"import", (dir.path() / "tables").string()};
  for (const char* name : {"hs_0_0.txt", "hs_10_0.txt", "hs_20_0.txt", "hs_30_0.txt"}) {
    args.push_back(Fixture(std::string("harvey-shack/") + name));
  }
  args.insert(args.end(), {"--report", report.string(), "--rays", "20000", "--threads", "2"});
  const auto run = RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* what : {"Incidence theta 10, phi 0", "fit: Harvey-Shack", "the fit fills", "TIS:", "KS distance",
                           "specular reflectance: not measured", "not traced, the plug-in serves incidences up to 20",
                           "TIS of the nodes", "against the measurement, worst of the 35 nodes",
                           "assumes the surface is isotropic"}) {
    EXPECT_NE(run.out.find(what), std::string::npos) << what << "\n" << run.out;
  }
  for (const char* file : {"incidence_0_0.png", "incidence_20_0.png", "incidence_30_0.png", "incidence_10_0_radial.csv",
                           "incidence_10_0_plane.csv", "summary.csv", "nodes.csv"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(report / file)) << file;
  }
  std::ifstream nodes(report / "nodes.csv");
  int lines = 0;
  for (std::string line; std::getline(nodes, line);) ++lines;
  EXPECT_EQ(lines, 36);
}

TEST(ImportCommand, InPlaneDataAreNamedAsSuch) {
  TempDir dir;
  const auto made = RunTool({"make-measurement", (dir.path() / "m").string(), "--model", "harvey-shack", "--incidence",
                             "0,15", "--in-plane", "--theta-step", "0.5"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto run = RunTool({"import", (dir.path() / "t").string(), (dir.path() / "m" / "measurement_0_0.txt").string(),
                            (dir.path() / "m" / "measurement_15_0.txt").string(), "--rays", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("in-plane data: taken as a function of |beta - beta0|, both halves together"), std::string::npos)
      << run.out;
}

TEST(ImportCommand, RefusalsSayWhyAndWriteNothing) {
  TempDir dir;
  const std::string hs = Fixture("harvey-shack/hs_0_0.txt");
  const std::string broken = Fixture("readers/goniometer_bad_line.txt");
  const std::string raw = Fixture("readers/goniometer_raw_detector.txt");
  const std::string nan = Fixture("readers/goniometer_brdf.txt");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
    // The lines of the error: one, three for the verdict's (the refusal, a
    // reason, what to do); 0 for the argument parser's own, which add help.
    int lines = 1;
  };
  const std::string out = (dir.path() / "set").string();
  const Case cases[] = {
      {{"import", out, hs, broken}, 2, "goniometer_bad_line.txt:5: expected 3 numbers"},
      {{"import", out, raw}, 2, "raw detector quantity [uA]"},
      {{"import", out, hs, "--side", "transmit"}, 2,
       "incidence (0, 0): geometry: no samples on the transmitted side; its 3060 lie on the reflected side: leave out "
       "--side transmit\n", 3},
      {{"import", out, nan}, 2, "3 samples on the reflected side, too few to fit (at least 12)", 3},
      {{"import", out, nan, "--strict"}, 2, "goniometer_brdf.txt:10: the value is NaN (refused with --strict)"},
      {{"import", out, Fixture("readers/no_such.txt")}, 2, "no_such.txt: no such file"},
      {{"import", out, hs, "--fit", "gaussian"}, 2, "--fit", 0},
      {{"import", out, hs, "--core", "nan"}, 2, "--core", 0},
      {{"import", "", hs}, 2, "must not be empty", 0},
      // --json is a flag: a place after it, as it once took, is no measurement.
      {{"import", out, hs, "--rays", "0", "--json", "import.json"}, 2, "error: import.json is no measurement file: --json "
       "takes no file, it prints the document on the standard output instead of the text"},
      {{"import", out, hs, "--rays", "0", "--json", "-"}, 2, "error: - is no measurement file"},
      // Outputs inside the folder the set replaces whole are bad usage.
      {{"make-tables", out, "--model", "gaussian", "--report", out + "/ZEV/figures.csv"}, 2, "The report can't go into "},
  };
  for (const Case& c : cases) {
    const auto run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
    // A clear message, not a dump.
    if (c.lines > 0) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.lines) << run.err;
    }
    EXPECT_FALSE(HasZev(dir.path() / "set"));
  }
  // Nothing beside the set either: no staging folder left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "set") && !std::filesystem::is_empty(dir.path() / "set"));
}

// The committed Harvey-Shack scatterometer files with a fault applied, each
// beside sound ones that must not settle its verdict: the 20 degree file
// scaled by 2.9 and 3.1 against the 10 degree one (a TIS 3-fold apart at
// neighbouring incidences is doubted, just under it is not), by 15, and
// BRDF times cos theta_s given as BRDF at 0 and 10 degrees alone.
TEST(ImportCommand, FaultsAppliedToTheScatterometerFilesAreDoubtedBesideTheirSoundNeighbours) {
  TempDir dir;
  auto hs = [](const char* name) { return Fixture(std::string("harvey-shack/") + name); };
  struct Case {
    std::vector<std::string> files;
    int status;
    std::vector<std::string> said;     // each a line of the refusal
    std::vector<std::string> unsaid;   // in no line of it
  };
  const std::string trend = ": incidence (20, 0): energy: the TIS ";
  const Case cases[] = {
      {{hs("hs_10_0.txt"), hs("hs_20_0_x29.txt")}, 0, {}, {}},
      {{hs("hs_10_0.txt"), hs("hs_20_0_x31.txt")}, 2,
       {hs("hs_20_0_x31.txt") + trend + "0.1489 is 3.06 times the 0.04872 at the neighbouring incidence (10, 0) of " +
            hs("hs_10_0.txt") + ": a surface's scatter fraction changes little from one incidence to the next (less "
            "than 3-fold); check that every file's values are in one unit and scale",
        hs("hs_10_0.txt") + ": incidence (10, 0): energy: the TIS 0.04872 is 0.327 times the 0.1489"},
       {}},
      {{hs("hs_10_0.txt"), hs("hs_20_0_x15.txt")}, 2, {hs("hs_20_0_x15.txt") + trend + "0.7204 is 14.8 times"}, {}},
      {{hs("hs_0_0_cos.txt"), hs("hs_10_0_cos.txt"), hs("hs_20_0.txt"), hs("hs_30_0.txt")}, 2,
       {hs("hs_0_0_cos.txt") + ": incidence (0, 0): energy: the values fall as cos theta_s toward grazing: the lobe fits "
                               "them to 41.1 % rms as read and to 3.1 % as BSDF times cos theta_s, against their noise "
                               "of 3.9 %; so read, the TIS is 0.0471, not 0.04327; give --value dsf",
        hs("hs_10_0_cos.txt") + ": incidence (10, 0): energy: the values fall as cos theta_s toward grazing"},
       {hs("hs_20_0.txt") + ":", hs("hs_30_0.txt") + ":"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import", (dir.path() / "set").string()};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--rays", "0", "--force"});
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << c.files.back() << "\n" << run.err;
    for (const std::string& line : c.said) EXPECT_NE(run.err.find("\n  " + line), std::string::npos) << line << "\n" << run.err;
    for (const std::string& line : c.unsaid) EXPECT_EQ(run.err.find("\n  " + line), std::string::npos) << line;
    EXPECT_EQ(HasZev(dir.path() / "set"), c.status == 0);
    std::filesystem::remove_all(dir.path() / "set");
  }
}

// What a file names reaches the terminal as text: a column name holding an
// erase-screen sequence, a backspace and a C1 control sequence introducer
// is printed escaped, in the text and in a refusal, while --value-column
// still matches it as written. (A carriage return or a line feed ends a
// line in every reader, so no name holds one.)
TEST(ImportCommand, NamesFromTheFileArePrintedAsTextAndMatchedAsWritten) {
  TempDir dir;
  const std::string odd = "signal\x1b[2J\b\xc2\x9b" "2J";
  const std::string shown = "signal\\x1b[2J\\x08\\u009b2J";
  std::ifstream in(Fixture("readers/spreadsheet_clean.csv"));
  std::string line, csv;
  std::getline(in, line);
  csv = line + "," + odd + "\n";
  // A Lambertian standard of reflectance pi / 4 in the odd column.
  while (std::getline(in, line)) csv += line + ",0.25\n";
  const std::filesystem::path file = dir.path() / "odd.csv";
  std::ofstream(file, std::ios::binary) << csv;
  const std::string set = (dir.path() / "set").string();
  const auto printable = [](const std::string& text) {
    return text.find('\x1b') == std::string::npos && text.find('\b') == std::string::npos &&
           text.find("\xc2\x9b") == std::string::npos;
  };
  const auto read = RunTool({"import", set, file.string(), "--rays", "0"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(printable(read.out));
  EXPECT_NE(read.out.find("column \"" + shown + "\""), std::string::npos) << read.out;
  // Chosen by its raw name it is the value column, flat and trusted; a name that matches none is refused in one line
  // of text.
  const auto chosen = RunTool({"import", set, file.string(), "--rays", "0", "--force", "--value-column", odd,
                               "--value", "brdf"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_TRUE(printable(chosen.out) && printable(chosen.err)) << chosen.err;
  EXPECT_NE(chosen.out.find("column \"" + shown + "\": value"), std::string::npos) << chosen.out;
  // Its TIS is pi / 4 at every incidence, whatever the fit makes of the flat
  // lobe.
  EXPECT_NE(chosen.out.find("0.7854 in the tables at this incidence"), std::string::npos) << chosen.out;
  EXPECT_EQ(chosen.out.find("verdict: doubtful"), std::string::npos) << chosen.out;
  const auto refused = RunTool({"import", set, file.string(), "--rays", "0", "--force", "--value-column", odd + "x"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(printable(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find(shown), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

// A doubtful measurement (BRDF times cos theta_s in percent, read as BRDF)
// is refused with every reason and its document says each incidence's
// verdict; with --accept-doubtful it is written, its manifest holding the
// reasons, and check and show repeat them wherever the set is looked at.
TEST(ImportCommand, ADoubtfulMeasurementWrittenAllTheSameCarriesItsReasons) {
  TempDir dir;
  const std::string cos = Fixture("readers/columns_brdf_cos_percent.csv"), set = (dir.path() / "set").string();
  const std::vector<std::string> args = {"import", set, cos, "--value", "brdf", "--rays", "0"};
  std::vector<std::string> asJson = args;
  asJson.push_back("--json");
  const auto refused = RunTool(asJson);
  ASSERT_EQ(refused.status, 2) << refused.err;
  EXPECT_FALSE(HasZev(set));
  const nlohmann::json doc = nlohmann::json::parse(refused.out);
  EXPECT_EQ(doc["error"].get<std::string>() + "\n", refused.err);
  EXPECT_EQ(doc["verdict"], nlohmann::json({{"trusted", 0}, {"doubtful", 1}, {"accepted", false}, {"written", false}}));
  const nlohmann::json& reasons = doc["incidences"].at(0)["verdict"]["reasons"];
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0]["check"], "energy");
  EXPECT_NEAR(reasons[0]["figures"]["tis"].get<double>(), 5.6989, 1e-4);

  std::vector<std::string> accepted = args;
  accepted.push_back("--accept-doubtful");
  const auto written = RunTool(accepted);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.out.find("  verdict: doubtful, written with --accept-doubtful\n    energy: TIS 5.6989 measured"),
            std::string::npos)
      << written.out;
  const std::string said = "Doubtful, written all the same: " + cos + ": incidence (10, 0): energy: TIS 5.6989 measured";
  for (const std::vector<std::string>& look : {std::vector<std::string>{"check", set}, {"show", set}}) {
    const auto run = RunTool(look);
    EXPECT_EQ(run.status, 0) << look[0] << "\n" << run.err;
    EXPECT_NE(run.out.find(said), std::string::npos) << look[0] << "\n" << run.out;
    EXPECT_NE(run.out.find("fit: the fit misses the samples by 39.4 %"), std::string::npos) << look[0];
  }
  const auto checked = RunTool({"check", set, "--json"});
  const nlohmann::json manifest = nlohmann::json::parse(checked.out)["manifest"];
  ASSERT_EQ(manifest["doubtful"].size(), 3u);
  EXPECT_EQ(manifest["doubtful"][0].get<std::string>().rfind(cos + ": incidence (10, 0): energy: TIS 5.6989", 0), 0u);
}

// make-tables and import share the set's setup: a root that is a ZEV folder
// itself would hide the set in ZEV/ZEV, so it is refused naming the parent,
// with a trailing separator too, and nothing is made.
TEST(ImportCommand, ARootThatIsTheTablesFolderIsRefusedForBothWriters) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "ZEV");
  const std::string hs = Fixture("harvey-shack/hs_0_0.txt");
  for (const std::string& root : {(dir.path() / "ZEV").string(), (dir.path() / "ZEV").string() + "/"}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"make-tables", root, "--model", "gaussian"},
                                                 std::vector<std::string>{"import", root, hs, "--rays", "0"}}) {
      const auto run = RunTool(args);
      EXPECT_EQ(run.status, 2) << args[0] << " " << root << "\n" << run.err;
      EXPECT_EQ(run.err, root + " is the folder of tables itself; give the folder that holds it (" + dir.str() +
                             ") as the table root, and the tables go into its ZEV folder.\n");
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "ZEV")) << args[0];
    }
  }
}

TEST(ImportCommand, AFolderInsideZevIsRefusedInWordsForEveryWriter) {
  // A folder can't be carried over into the new set: each writer says so
  // without naming another command, and writes nothing.
  TempDir dir;
  const auto inside = dir.path() / "ZEV" / "older tables";
  std::filesystem::create_directories(inside);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", dir.str(), Fixture("harvey-shack/hs_0_0.txt"), "--rays", "0"},
        std::vector<std::string>{"make-tables", dir.str(), "--model", "gaussian"}}) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 1) << args[0] << "\n" << run.err;
    EXPECT_EQ(run.err, (dir.path() / "ZEV").string() + " holds " + inside.string() +
                           ", a folder, which a new set can't carry over when it replaces the ZEV folder whole. Nothing "
                           "was written; move it away and run again.\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(ImportCommand, AnExistingSetIsReplacedOnlyWithForce) {
  TempDir dir;
  const std::string hs = Fixture("harvey-shack/hs_0_0.txt");
  ASSERT_EQ(RunTool({"import", dir.str(), hs, "--rays", "0", "--fit-only"}).status, 0);
  const auto table = dir.path() / "ZEV" / "TQLN7316101.bin";
  const auto before = std::filesystem::last_write_time(table);
  const auto again = RunTool({"import", dir.str(), hs, "--rays", "0"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds a table set"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(std::filesystem::last_write_time(table), before);
  const auto forced = RunTool({"import", dir.str(), hs, "--rays", "0", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // The set was swapped in whole: only the ZEV folder stands beside nothing else.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "ZEV";
  EXPECT_EQ(entries, 0);
}

}  // namespace
}  // namespace tqln::tool::test
