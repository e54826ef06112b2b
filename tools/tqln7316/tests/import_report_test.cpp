// The report an import writes beside its tables: its pictures' format as the
// build draws, all or nothing (checked before the set is replaced, no folder
// left behind by a run that fails), never inside the table folder, and the
// measured curve broken where the samples have a hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/commands/ImportReport.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"
#include "tools/tqln7316/tests/RunTool.h"

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/" + name; }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `dir`, as paths relative to it.
// What a set's ZEV folder holds: the 35 tables and the manifest written with them.
constexpr std::size_t kTablesAndManifest = 36;

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporaries (".NAME.tqln7316-...") anywhere below `dir`.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(dir)) {
    if (name.find(".tqln7316-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST(ImportReport, PicturesFollowWhatTheBuildDraws) {
  struct Case {
    const char* asked;
    bool png;  // whether the build draws PNG
    PictureFormat format;
  };
  // Windows builds have no cairo: SVG unless asked otherwise, and PNG refused.
  const Case cases[] = {{"", true, PictureFormat::kPng},     {"", false, PictureFormat::kSvg},
                        {"svg", true, PictureFormat::kSvg},  {"svg", false, PictureFormat::kSvg},
                        {"png", true, PictureFormat::kPng}};
  for (const Case& c : cases) EXPECT_EQ(ReportPictureFormat(c.asked, c.png), c.format) << c.asked << " " << c.png;
  try {
    ReportPictureFormat("png", false);
    ADD_FAILURE() << "PNG accepted by a build that draws none";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("--report-format svg"), std::string::npos) << e.what();
  }
}

TEST(ImportReport, SvgPicturesWhenAskedFor) {
  TempDir dir;
  const fs::path report = dir.path() / "report";
  const auto run = RunTool({"import", (dir.path() / "tables").string(), Fixture("harvey-shack/hs_0_0.txt"),
                            Fixture("harvey-shack/hs_30_0.txt"), "--rays", "0", "--report", report.string(),
                            "--report-format", "svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Entries(report), (std::vector<std::string>{"incidence_0_0.svg", "incidence_0_0_plane.csv",
                                                       "incidence_0_0_radial.csv", "incidence_30_0.svg",
                                                       "incidence_30_0_plane.csv", "incidence_30_0_radial.csv",
                                                       "nodes.csv", "report.txt", "summary.csv"}));
  const std::string svg = Slurp(report / "incidence_30_0.svg");
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // Not traced: said so, not "and 0 rays".
  EXPECT_NE(svg.find("Incidence theta 30, phi 0: measurement and fit (no rays traced)"), std::string::npos);
  EXPECT_EQ(svg.find(" 0 rays"), std::string::npos);
  // Each incidence has its line in the summary, under the header.
  const std::string summary = Slurp(report / "summary.csv");
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
}

// A set imported into `dir` (ZEV), and its first table's bytes.
std::string ImportedSet(const fs::path& dir) {
  const auto run = RunTool({"import", dir.string(), Fixture("harvey-shack/hs_0_0.txt"), "--rays", "0", "--fit-only"});
  EXPECT_EQ(run.status, 0) << run.err;
  return Slurp(dir / "ZEV" / "TQLN7316101.bin");
}

TEST(ImportReport, NeverInsideTheTableFolder) {
  TempDir dir;
  const fs::path set = dir.path() / "set";
  const std::string hs = Fixture("harvey-shack/hs_10_0.txt");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(set / "ZEV", dir.path() / "elsewhere" / "link");
  const std::vector<std::string> places = {(set / "ZEV").string(), (set / "ZEV" / "").string(),
                                           (set / "ZEV" / "deeper" / "report").string(),
                                           (set / "." / "ZEV" / ".." / "ZEV" / "r").string()};
  // With no set yet, and over one already there, also through a link to it.
  for (const bool existing : {false, true}) {
    const std::string before = existing ? ImportedSet(set) : std::string();
    std::vector<std::string> refused = places;
    if (existing) refused.push_back((dir.path() / "elsewhere" / "link" / "r").string());
    for (const std::string& place : refused) {
      const auto run = RunTool({"import", set.string(), hs, "--rays", "0", "--force", "--report", place});
      EXPECT_EQ(run.status, 2) << place << "\n" << run.err;
      EXPECT_NE(run.err.find("The report can't go into " + (set / "ZEV").string() + ", the folder of the tables"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.out, "") << "refused before any work";
      if (existing) {
        EXPECT_EQ(Entries(set / "ZEV").size(), kTablesAndManifest) << place;
        EXPECT_EQ(Slurp(set / "ZEV" / "TQLN7316101.bin"), before) << place;
      } else {
        EXPECT_FALSE(fs::exists(set)) << place;
      }
    }
  }
}

TEST(ImportReport, AReportThatCannotBeWrittenReplacesNothingAndLeavesNoFolder) {
  TempDir dir;
  const fs::path set = dir.path() / "set";
  const std::string before = ImportedSet(set);
  const fs::path blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "a file where a folder would be\n";
  // A folder of the user's with a file of theirs, and a folder standing in
  // the place of the 10-degree picture.
  const fs::path mine = dir.path() / "mine";
  fs::create_directories(mine / "incidence_10_0.png");
  std::ofstream(mine / "summary.csv") << "the user's own\n";
  const std::vector<std::string> mineBefore = Entries(mine);
  struct Case {
    std::string report;
    const char* message;
  };
  const Case cases[] = {
      {blocker.string(), "blocker is a file, not a folder"},
      {(blocker / "report").string(), "blocker is a file, not a folder"},
      {(mine).string(), "incidence_10_0.png is a directory"},
  };
  for (const Case& c : cases) {
    const auto run = RunTool({"import", set.string(), Fixture("harvey-shack/hs_0_0.txt"),
                              Fixture("harvey-shack/hs_10_0.txt"), "--force", "--rays", "0", "--report", c.report});
    EXPECT_EQ(run.status, 1) << c.report << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Wrote 35 tables"), std::string::npos) << run.out;
    EXPECT_EQ(Slurp(set / "ZEV" / "TQLN7316101.bin"), before) << c.report;
    EXPECT_EQ(Entries(set / "ZEV").size(), kTablesAndManifest);
  }
  EXPECT_EQ(Entries(mine), mineBefore) << "nothing of the user's replaced, no temporary left";
  EXPECT_EQ(Slurp(mine / "summary.csv"), "the user's own\n");
  EXPECT_EQ(Slurp(blocker), "a file where a folder would be\n");
}

TEST(ImportReport, AFailedRunLeavesNoFolderItMadeAndTheOldReportWhole) {
  TempDir dir;
  const fs::path set = dir.path() / "set", old = dir.path() / "old";
  const std::string hs = Fixture("harvey-shack/hs_0_0.txt");
  ASSERT_EQ(RunTool({"import", set.string(), hs, "--rays", "0", "--report", old.string()}).status, 0);
  const std::vector<std::string> oldFiles = Entries(old);
  const std::string oldSummary = Slurp(old / "summary.csv");
  // Each fails after the report's folders were made and its files opened:
  // in reading, and where the set is refused (one is there, no --force).
  const fs::path fresh = dir.path() / "new" / "report";
  const std::vector<std::string> failing[] = {
      {"import", (dir.path() / "other").string(), Fixture("readers/goniometer_bad_line.txt")},
      {"import", set.string(), hs, Fixture("harvey-shack/hs_10_0.txt")},
  };
  for (const auto& args : failing) {
    for (const fs::path& report : {fresh, old}) {
      std::vector<std::string> with = args;
      with.insert(with.end(), {"--report", report.string()});
      const auto run = RunTool(with);
      // A file the reader refuses is bad input; a set already there, a refusal to work.
      EXPECT_EQ(run.status, args[1] == set.string() ? 1 : 2) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "new")) << args[1];
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{}) << args[1];
    EXPECT_EQ(Entries(old), oldFiles) << "no file replaced, none added, no temporary left";
    EXPECT_EQ(Slurp(old / "summary.csv"), oldSummary);
  }
}

TEST(ImportReport, AnInterruptedImportLeavesNoReportFolder) {
  // Interrupted in its first moments (its set's staging folder made) and
  // while it traces: the folder it made for the report goes with the
  // temporaries, and a folder that was there keeps only what it held.
  TempDir dir;
  const fs::path mine = dir.path() / "mine";
  fs::create_directories(mine);
  std::ofstream(mine / "notes.txt") << "kept\n";
  for (const char* point : {"staged", "tracing"}) {
    for (const fs::path& report : {dir.path() / "new" / "report", mine}) {
      HeldTool tool = StartToolHeldAt({"import", (dir.path() / "set").string(), Fixture("harvey-shack/hs_0_0.txt"),
                                       Fixture("harvey-shack/hs_10_0.txt"), "--force", "--rays", "100000", "--threads",
                                       "2", "--report", report.string()},
                                      point);
      ASSERT_NE(tool.pid, -1) << point << ": " << tool.err;
      EXPECT_EQ(InterruptHeld(tool, SIGINT), 128 + SIGINT) << point << ": " << tool.err;
      EXPECT_FALSE(fs::exists(dir.path() / "new")) << point;
      EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{}) << point;
      EXPECT_EQ(Entries(mine), std::vector<std::string>{"notes.txt"}) << point;
    }
  }
}

// The marks of the measured curve in the plane panel: its polylines, by
// its colour and the panel's clip (the legend's sample has none).
std::vector<std::vector<std::array<double, 2>>> MeasuredPolylines(const FigureMarks& marks) {
  std::vector<std::vector<std::array<double, 2>>> lines;
  for (const Mark& m : marks.marks) {
    const auto* line = std::get_if<LineMark>(&m);
    if (line == nullptr || !line->clip || line->clip->x < 800) continue;
    if (line->colour.r == 0.15 && line->colour.g == 0.45 && line->colour.b == 0.85) lines.push_back(line->points);
  }
  return lines;
}

// A Harvey-Shack lobe measured in the plane of incidence at 20 degrees,
// without noise: rows `thetaStep` apart, none within `hole` degrees of the
// specular direction.
SyntheticSettings InPlaneLobeAt20(double thetaStep, double hole) {
  SyntheticSettings s;
  s.surface.model.kind = ModelKind::kHarveyShack;
  s.surface.model.b0 = 5;
  s.surface.model.l = 0.03;
  s.surface.model.s = -2;
  s.incidences = {{20, 0}};
  s.grid.thetaStep = thetaStep;
  s.grid.hole = hole;
  s.grid.inPlane = true;
  s.noise = 0;
  return s;
}

TEST(ImportReport, TheMeasuredCurveBreaksAtTheHoleAroundTheSpecularBeam) {
  // In-plane samples at 20 degrees with none within 4 degrees of the
  // specular direction: beta0 = sin 20 along the plane, the hole from about
  // sin 16 to sin 24.
  const std::vector<MeasuredIncidence> measured = MakeSyntheticMeasurement(InPlaneLobeAt20(0.5, 4));
  const IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  ASSERT_TRUE(f.inPlane);
  const Figure figure = IncidencePicture(f, MakeRadialCurve(f, nullptr, 0), MakePlaneSlice(f, nullptr, 0), 0);
  // The panel spans beta from -1 to 1 over 560 pixels from x = 890.
  auto pixel = [](double beta) { return 890 + (beta + 1) / 2 * 560; };
  const double kRad = std::acos(-1.0) / 180;
  const double holeLo = pixel(std::sin(16.5 * kRad)), holeHi = pixel(std::sin(23.5 * kRad));
  const auto lines = MeasuredPolylines(figure.Marks());
  ASSERT_GE(lines.size(), 2u) << "the curve on both sides of the hole";
  int left = 0, right = 0;
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      EXPECT_FALSE(line[i][0] > holeLo && line[i][0] < holeHi) << "a sample drawn in the hole at x = " << line[i][0];
      left += line[i][0] <= holeLo;
      right += line[i][0] >= holeHi;
      if (i > 0) {
        EXPECT_FALSE(line[i - 1][0] <= holeLo && line[i][0] >= holeHi)
            << "a segment from " << line[i - 1][0] << " to " << line[i][0] << " spans the hole";
      }
    }
  }
  EXPECT_GT(left, 100);
  EXPECT_GT(right, 50);
  // Where the specular point is, on the axis; and no rays said as none.
  bool axisSaysBeta0 = false, titleSaysNotTraced = false;
  for (const Mark& m : figure.Marks().marks) {
    const auto* text = std::get_if<TextMark>(&m);
    if (text == nullptr) continue;
    axisSaysBeta0 |= text->text == "β along the plane of incidence (the specular point β0 at +0.342)";
    titleSaysNotTraced |= text->text == "Incidence theta 20, phi 0: measurement and fit (no rays traced)";
  }
  EXPECT_TRUE(axisSaysBeta0);
  EXPECT_TRUE(titleSaysNotTraced);
}

TEST(ImportReport, ThePlaneOfIncidenceReachesTheLowestMeasuredValueAndItsCsvHoldsTheMeasurement) {
  const std::vector<MeasuredIncidence> measured = MakeSyntheticMeasurement(InPlaneLobeAt20(1, 0.5));
  IncidenceFunction f = MakeIncidenceFunction(measured[0], SurfaceSettings{});
  ASSERT_GT(f.planeSamples.size(), 100u);
  // One sample far below the rest, in the plane near the rim: a dark corner
  // of the instrument, say, which the fit's samples don't hold.
  double lowest = HUGE_VAL;
  for (const auto& sample : f.planeSamples) lowest = std::min(lowest, sample.second);
  f.planeSamples.emplace_back(-0.985, lowest * 1e-4);
  std::sort(f.planeSamples.begin(), f.planeSamples.end());
  const PlaneSlice slice = MakePlaneSlice(f, nullptr, 0);
  const Figure figure = IncidencePicture(f, MakeRadialCurve(f, nullptr, 0), slice, 0);
  // Every measured point lies within the panel's height: the axis reaches
  // down to the lowest value.
  const auto lines = MeasuredPolylines(figure.Marks());
  ASSERT_FALSE(lines.empty());
  double bottom = 0;
  for (const Mark& m : figure.Marks().marks) {
    if (const auto* line = std::get_if<LineMark>(&m); line != nullptr && line->clip && line->clip->x >= 800) {
      bottom = line->clip->y + line->clip->h;
    }
  }
  ASSERT_GT(bottom, 0);
  for (const auto& line : lines) {
    for (const auto& point : line) EXPECT_LE(point[1], bottom) << "a measured value below the axis";
  }
  // The plane's CSV columns: each bin's samples and their mean, the values
  // the picture draws (one sample a bin at this spacing, but for the one
  // added beside another near the rim).
  ASSERT_EQ(slice.samples.size(), slice.lo.size());
  long long counted = 0;
  for (std::size_t b = 0; b < slice.lo.size(); ++b) {
    counted += slice.samples[b];
    if (slice.samples[b] == 0) {
      EXPECT_TRUE(std::isnan(slice.measured[b])) << slice.lo[b];
      continue;
    }
    // The samples in the bin, its edges taken a hair wide for the rounding
    // of beta on them.
    std::vector<double> in;
    for (const auto& [along, bsdf] : f.planeSamples) {
      if (along >= slice.lo[b] - 1e-9 && along <= slice.hi[b] + 1e-9) in.push_back(bsdf);
    }
    ASSERT_FALSE(in.empty()) << slice.lo[b];
    if (slice.samples[b] == 1) {
      EXPECT_NE(std::find(in.begin(), in.end(), slice.measured[b]), in.end()) << slice.lo[b];
    } else {
      EXPECT_GE(slice.measured[b], *std::min_element(in.begin(), in.end()));
      EXPECT_LE(slice.measured[b], *std::max_element(in.begin(), in.end()));
    }
  }
  EXPECT_EQ(counted, static_cast<long long>(f.planeSamples.size()));
}

TEST(ImportReport, ThePlaneCsvWritesTheMeasuredColumns) {
  TempDir dir;
  ASSERT_EQ(RunTool({"make-measurement", (dir.path() / "m").string(), "--model", "harvey-shack", "--incidence", "10",
                     "--in-plane", "--theta-step", "1"})
                .status,
            0);
  const fs::path report = dir.path() / "report";
  const auto run = RunTool({"import", (dir.path() / "t").string(), (dir.path() / "m" / "measurement_10_0.txt").string(),
                            "--rays", "0", "--report", report.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream csv(report / "incidence_10_0_plane.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "beta_lo,beta_hi,fit,rays,traced,samples,measured");
  int withSamples = 0;
  while (std::getline(csv, line)) {
    const std::size_t last = line.rfind(','), before = line.rfind(',', last - 1);
    const long long samples = std::stoll(line.substr(before + 1, last - before - 1));
    const double measured = std::stod(line.substr(last + 1));
    EXPECT_EQ(samples > 0, std::isfinite(measured) && measured > 0) << line;
    withSamples += samples > 0;
  }
  EXPECT_GT(withSamples, 100);
}

}  // namespace
}  // namespace tqln::tool::test
