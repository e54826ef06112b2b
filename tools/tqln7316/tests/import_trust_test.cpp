// What import refuses to trust, through the command as a user runs it: a
// TIS no passive surface has, an outlier, a file that gives phi_i toward the
// detector, the arguments the wrong way round, a root too long for the
// plug-in, more incidences than it fits. Each refusal exits 2 with a line a
// reason and writes nothing; each has a sound twin that imports. The files are
// small synthetic measurements made here, a few hundred samples each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A Harvey-Shack surface measured at 10 and 20 degrees on a coarse grid
// (5-degree rows, 20-degree columns: about 300 samples each).
struct Measured {
  TempDir dir;
  fs::path at10, at20;
  Measured() {
    const auto made = RunTool({"make-measurement", (dir.path() / "m").string(), "--model", "harvey-shack",
                               "--incidence", "10,20", "--theta-step", "5", "--phi-step", "20"});
    EXPECT_EQ(made.status, 0) << made.err;
    at10 = dir.path() / "m" / "measurement_10_0.txt";
    at20 = dir.path() / "m" / "measurement_20_0.txt";
  }
};

// Each data line of a goniometer text ("theta phi value") passed through
// `edit`, which gets the line's index among the data lines.
std::string EditData(const std::string& text, const std::function<std::string(const std::string&, int)>& edit) {
  std::istringstream in(text);
  std::string line, out;
  int index = 0;
  while (std::getline(in, line)) {
    out += (line.empty() || line[0] == '#') ? line : edit(line, index++);
    out += "\n";
  }
  return out;
}

// The goniometer file's rows as CSV rows at `thetaI`, each value times
// `factor`, and times cos theta_s with `timesCos`.
std::string CsvRows(const std::string& text, double thetaI, double factor, bool timesCos = false) {
  std::string rows;
  EditData(text, [&](const std::string& line, int) {
    double t = 0, p = 0, v = 0;
    std::istringstream(line) >> t >> p >> v;
    const double cosine = timesCos ? std::cos(t * std::acos(-1.0) / 180) : 1;
    rows += fmt::format("{:g},0,{:g},{:g},{:.17g}\n", thetaI, t, p, v * factor * cosine);
    return line;
  });
  return rows;
}

std::string Scaled(const std::string& text, double factor) {
  return EditData(text, [&](const std::string& line, int) {
    double t = 0, p = 0, v = 0;
    std::istringstream(line) >> t >> p >> v;
    return fmt::format("{:g} {:g} {:.17g}", t, p, v * factor);
  });
}

// Data line `at` given the value `value`, or its own times `factor`.
std::string WithValue(const std::string& text, int at, double value, double factor = 0) {
  return EditData(text, [&](const std::string& line, int index) {
    if (index != at) return line;
    double t = 0, p = 0, v = 0;
    std::istringstream(line) >> t >> p >> v;
    return fmt::format("{:g} {:g} {:.17g}", t, p, factor > 0 ? v * factor : value);
  });
}

// The file line of data line `at`.
int LineOfData(const std::string& text, int at) {
  int line = 0, index = -1;
  std::istringstream in(text);
  for (std::string l; index < at && std::getline(in, l); ++line) index += !(l.empty() || l[0] == '#');
  return line;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct Case {
  const char* what;
  std::vector<std::string> files;  // written by the case into the run's folder
  std::vector<std::string> options;
  int status;
  const char* message;  // in the error (refused) or the output (imported)
  int reasons = 1;      // the verdict's reasons in a refusal, a line each
};

TEST(ImportTrust, RefusesWhatItCantTrustAndImportsTheSoundTwin) {
  Measured m;
  const std::string at10 = ReadFile(m.at10), at20 = ReadFile(m.at20);
  const fs::path in = m.dir.path() / "in";
  fs::create_directories(in);
  // The 150th data line lies at theta_s 40 or so, far from the specular peak.
  const int farSample = 150;
  const std::string csvHead = "theta_i,phi_i,theta_s,phi_s,";
  WriteFile(in / "sound10.txt", at10);
  WriteFile(in / "sound20.txt", at20);
  WriteFile(in / "percent.txt", Scaled(at10, 100));
  WriteFile(in / "cos.csv", csvHead + "BRDFcos\n" + CsvRows(at10, 10, 1, true));
  WriteFile(in / "plain.csv", csvHead + "BRDF\n" + CsvRows(at10, 10, 1));
  WriteFile(in / "outlier.txt", WithValue(at10, farSample, 1e30));
  WriteFile(in / "high.txt", WithValue(at10, farSample, 0, 30));
  // phi_i toward the detector: the specular peak, at phi_s 180, is where
  // the file says the source is.
  WriteFile(in / "flipped10.txt", Replace(at10, "#inphi 0", "#inphi 180"));
  WriteFile(in / "flipped20.txt", Replace(at20, "#inphi 0", "#inphi 180"));
  auto file = [&](const char* name) { return (in / name).string(); };

  const Case cases[] = {
      {"a TIS in percent", {file("percent.txt")}, {}, 2,
       "percent.txt: incidence (10, 0): energy: TIS 9.094 measured, more than a passive surface scatters (at most "
       "1.1); the values may be in percent, which gives 0.09094: divide the values by 100"},
      {"the sound twin", {file("sound10.txt")}, {}, 0, "Wrote 35 tables"},
      {"BRDF times cos read as BRDF", {file("cos.csv")}, {"--value", "brdf"}, 2,
       "the values fall as cos theta_s toward grazing: the lobe fits them to 46.1 % rms as read and to 3.0 % as BSDF "
       "times cos theta_s, against their noise of 11.4 %, and the column \"BRDFcos\" names BSDF times cos theta_s; so "
       "read, the TIS is 0.06256, not 0.05699; give --value dsf",
       2},
      {"BRDF as BRDF", {file("plain.csv")}, {}, 0, "Wrote 35 tables"},
      {"an outlier", {file("outlier.txt"), file("sound20.txt")}, {}, 2,
       "outlier.txt: incidence (10, 0): geometry: a sample stands over 1000 times the largest of its 4 nearest samples"},
      {"an outlier dropped", {file("outlier.txt"), file("sound20.txt")}, {"--drop-outliers"}, 0,
       "Dropped 1 outlier (--drop-outliers), the first "},
      {"a sample 30 times its neighbours", {file("high.txt")}, {}, 0, "Wrote 35 tables"},
      {"phi_i toward the detector", {file("flipped10.txt"), file("flipped20.txt")}, {}, 2,
       "flipped10.txt: incidence (10, 180): geometry: the peak lies at theta_s 10, phi_s 160, toward phi_i rather than "
       "phi_i + 180; the file seems to give phi_i toward the detector: give --azimuth-convention detector",
       2},
      // Beside a sound file, which settles nothing of the turned one's verdict.
      {"phi_i toward the detector beside a sound file", {file("sound20.txt"), file("flipped10.txt")}, {}, 2,
       "flipped10.txt: incidence (10, 180): geometry: the peak lies at theta_s 10, phi_s 160, toward phi_i rather than "
       "phi_i + 180"},
      {"phi_i toward the detector, turned", {file("flipped10.txt"), file("flipped20.txt")},
       {"--azimuth-convention", "detector"}, 0, "Wrote 35 tables"},
      {"phi_i toward the source, turned", {file("sound10.txt")}, {"--azimuth-convention", "detector"}, 2,
       "even with --azimuth-convention detector; leave that option out"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = m.dir.path() / ("set" + std::to_string(n++));
    std::vector<std::string> args = {"import", out.string()};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--rays", "0"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    const std::string& said = c.status == 0 ? run.out : run.err;
    EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << c.message << "\n" << said;
    if (c.status == 2) {
      // The refusal, a line a reason, what to do.
      EXPECT_EQ(Lines(run.err), 2 + c.reasons) << c.what << "\n" << run.err;
      EXPECT_FALSE(fs::exists(out / "ZEV")) << c.what;
    }
  }
  // The outlier's line and figures, and what to do.
  const auto outlier = RunTool({"import", (m.dir.path() / "x").string(), file("outlier.txt"), "--rays", "0"});
  EXPECT_NE(outlier.err.find(fmt::format("the first at line {}: theta_s ", LineOfData(at10, farSample))),
            std::string::npos)
      << outlier.err;
  EXPECT_NE(outlier.err.find("BSDF 1e+30 /sr, 1.18e+32 times its neighbours; correct the file, or give --drop-outliers"),
            std::string::npos)
      << outlier.err;
}

TEST(ImportTrust, AFileTurnedWithTheConventionOptionGivesTheSameSet) {
  Measured m;
  const fs::path flipped = m.dir.path() / "flipped";
  fs::create_directories(flipped);
  const fs::path f10 = flipped / "a.txt", f20 = flipped / "b.txt";
  WriteFile(f10, Replace(ReadFile(m.at10), "#inphi 0", "#inphi 180"));
  WriteFile(f20, Replace(ReadFile(m.at20), "#inphi 0", "#inphi 180"));
  const fs::path a = m.dir.path() / "a", b = m.dir.path() / "b";
  ASSERT_EQ(RunTool({"import", a.string(), m.at10.string(), m.at20.string(), "--rays", "0"}).status, 0);
  const auto turned = RunTool({"import", b.string(), f10.string(), f20.string(), "--rays", "0", "--azimuth-convention",
                               "detector"});
  ASSERT_EQ(turned.status, 0) << turned.err;
  const auto diff = RunTool({"diff", a.string(), b.string()});
  EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

TEST(ImportTrust, ArgumentsTheWrongWayRoundAndARootTooLong) {
  Measured m;
  const std::string file = m.at10.string();
  const fs::path folder = m.dir.path() / "tables";
  fs::create_directories(folder);
  const std::string longRoot = (m.dir.path() / std::string(412, 'd')).string();
  const Case cases[] = {
      {"a file, then a folder", {file, folder.string()}, {}, 2, "DIR comes first, then the files (tqln7316 import "},
      {"a file, then a new name", {file, (m.dir.path() / "new").string()}, {}, 2, "DIR comes first"},
      {"a root too long", {longRoot, file}, {}, 2, "characters long; the plug-in accepts at most 379"},
      {"DIR first", {folder.string(), file}, {}, 0, "Wrote 35 tables"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--rays", "0"});
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.message), std::string::npos) << c.what << "\n" << run.err;
    // Not the verdict's: one line.
    if (c.status == 2) {
      EXPECT_EQ(Lines(run.err), 1) << c.what << "\n" << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(m.dir.path() / "new"));
  EXPECT_FALSE(fs::exists(m.at10.string() + "/ZEV"));
}

TEST(ImportTrust, IncidencesBeyondTheNodesAreSkippedAndTooManyRefused) {
  Measured m;
  const std::string at10 = ReadFile(m.at10), at20 = ReadFile(m.at20);
  const std::string head = "theta_i,phi_i,theta_s,phi_s,BRDF\n";
  // 2,000 incidences from 30 to 70 degrees, one sample each, after the two
  // measured ones and one at 25 that the 20-degree node interpolates toward.
  std::string beyond = head + CsvRows(at10, 10, 1) + CsvRows(at20, 20, 1) + CsvRows(at20, 25, 1);
  for (int i = 0; i < 2000; ++i) beyond += fmt::format("{:g},0,30,180,0.1\n", 30 + 0.02 * i);
  // 1,001 incidences below 20 degrees.
  std::string many = head;
  for (int i = 0; i <= 1000; ++i) many += fmt::format("{:g},0,30,180,0.1\n", 0.01 * i);
  WriteFile(m.dir.path() / "beyond.csv", beyond);
  WriteFile(m.dir.path() / "many.csv", many);

  const auto skipped = RunTool({"import", (m.dir.path() / "a").string(), (m.dir.path() / "beyond.csv").string(),
                                "--rays", "0"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("Skipped 2,000 incidences above 25 degrees (theta_i 30 to 69.98): the nodes draw on no "
                             "incidence beyond the first measured past 20 degrees."),
            std::string::npos)
      << skipped.out;
  EXPECT_NE(skipped.out.find("from 3 measured incidences"), std::string::npos) << skipped.out;

  const auto refused = RunTool({"import", (m.dir.path() / "b").string(), (m.dir.path() / "many.csv").string(),
                                "--rays", "0"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "error: the files hold 1,001 incidences the nodes draw on; the importer fits at most 1,000 (each takes a "
            "grid of some 2 MB): merge nearby ones with --incidence-tolerance, or import fewer\n");
  EXPECT_FALSE(fs::exists(m.dir.path() / "b" / "ZEV"));
}

}  // namespace
}  // namespace tqln::tool::test
