// The psd model against the k-correlation model it must reproduce: a PSD
// file sampled at 200 log-spaced points from a K-correlation spectrum gives
// the set of that spectrum's A, B, C, entries and scalars within 1e-3, for a
// surface PSD through the command (then checked and traced) and for a
// profile PSD, one- and two-sided, through the builder. Each bad file is
// refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/synthesis/AbelTransform.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

// The k-correlation model's defaults.
constexpr double kA = 1.6e-5, kB = 10, kC = 3;
// The agreement the psd model promises with the closed form it samples.
constexpr double kRelative = 1e-3;

std::string WritePsd(const std::string& path, const std::string& header, double a) {
  std::ofstream out(path);
  out << header << "\n";
  for (int i = 0; i < 200; ++i) {
    const double f = std::pow(10.0, -3 + 4.0 * i / 199);
    out.precision(17);
    out << f << ", " << a / std::pow(1 + (kB * f) * (kB * f), kC / 2) << "\n";
  }
  return path;
}

double Relative(double a, double b) {
  if (a == b) return 0;
  return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
}

// The largest relative differences of two tables' entries and scalars.
struct Agreement {
  double polar = 0, azimuth = 0, scalar = 0;
};
void Compare(const TableContents& a, const TableContents& b, Agreement& worst) {
  for (int k = 0; k < kPolarQuantileCount; ++k) worst.polar = std::max(worst.polar, Relative(a.polar[k], b.polar[k]));
  for (std::size_t i = 0; i < a.azimuth.size(); ++i) {
    worst.azimuth = std::max(worst.azimuth, Relative(a.azimuth[i], b.azimuth[i]));
  }
  worst.scalar = std::max(worst.scalar, Relative(a.scalar, b.scalar));
}

int LineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(PsdModel, ASurfacePsdFileGivesTheKCorrelationSetItSamples) {
  TempDir dir;
  const std::string file = WritePsd((dir.path() / "surface.csv").string(), "f [1/um], PSD [um^4]", kA);
  const std::vector<std::string> q = {"--index", "1.37,7.62"};
  std::vector<std::string> psd = {"make-tables", (dir.path() / "psd").string(), "--model", "psd", "--psd-file", file};
  std::vector<std::string> closed = {"make-tables", (dir.path() / "k").string(), "--model", "k-correlation"};
  psd.insert(psd.end(), q.begin(), q.end());
  closed.insert(closed.end(), q.begin(), q.end());
  const ToolRun built = RunTool(psd);
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_EQ(RunTool(closed).status, 0);
  // The notes: the band and its extensions, sigma over the band and over
  // what the scatter reaches, the share from outside the band, and Q.
  for (const char* says : {"The PSD: 200 points from 0.001 to 10 cycles/um", "over the PSD's band: sigma = ",
                           "0 to (1 + sin(theta_i)) / lambda", "the share from spatial frequencies outside the PSD's band",
                           "Rayleigh-Rice's polarisation factor of the material n = 1.37"}) {
    EXPECT_NE(built.out.find(says), std::string::npos) << says << "\n" << built.out;
  }
  EXPECT_EQ(built.out.find("Warning"), std::string::npos) << built.out;
  Agreement worst;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const auto a = host::ReadTableFile(host::TableFilePath((dir.path() / "psd").string(), number));
    const auto b = host::ReadTableFile(host::TableFilePath((dir.path() / "k").string(), number));
    ASSERT_EQ(a.state, host::TableFileState::kComplete) << number;
    ASSERT_EQ(b.state, host::TableFileState::kComplete) << number;
    Compare(a.contents, b.contents, worst);
  }
  EXPECT_LT(worst.polar, kRelative);
  EXPECT_LT(worst.azimuth, kRelative);
  EXPECT_LT(worst.scalar, kRelative);
  // The set is sound, and the plug-in draws from it what the model says.
  const ToolRun check = RunTool({"check", (dir.path() / "psd").string()});
  EXPECT_EQ(check.status, 0) << check.out;
  std::vector<std::string> trace = {"trace",  (dir.path() / "psd").string(), "--incidence", "12.5,40", "--rays", "100000",
                                    "--seed", "3",             "--model",     "psd",     "--psd-file", file};
  trace.insert(trace.end(), q.begin(), q.end());
  const ToolRun traced = RunTool(trace);
  EXPECT_EQ(traced.status, 0) << traced.out << traced.err;
  // Its manifest names the file it came from.
  std::ifstream manifest(std::filesystem::path((dir.path() / "psd").string()) / "ZEV" / "TQLN7316-manifest.json");
  const std::string record((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
  EXPECT_NE(record.find("\"role\": \"surface PSD\""), std::string::npos) << record;
}

TEST(PsdModel, AProfilePsdGivesTheKCorrelationProfileSet) {
  // One- and two-sided: the same profiles, the one-sided spectrum twice the
  // two-sided. Three nodes: normal incidence, between, and the widest.
  for (const SpectrumForm form : {SpectrumForm::kTwoSidedProfile, SpectrumForm::kOneSidedProfile}) {
    const double a = form == SpectrumForm::kOneSidedProfile ? 2 * kA : kA;
    std::vector<SpectrumPoint> points;
    for (int i = 0; i < 200; ++i) {
      const double f = std::pow(10.0, -3 + 4.0 * i / 199);
      points.push_back({f, a / std::pow(1 + (kB * f) * (kB * f), kC / 2)});
    }
    ModelParameters closed;
    closed.kind = ModelKind::kKCorrelation;
    closed.psdA = a;
    closed.spectrumForm = form;
    ModelParameters tabulated = closed;
    tabulated.kind = ModelKind::kPsd;
    tabulated.psd = SurfaceSpectrumOf(points, form);
    Agreement worst;
    for (const int number : {101, 305, 507}) {
      Compare(BuildTable(tabulated, number), BuildTable(closed, number), worst);
    }
    const char* name = form == SpectrumForm::kOneSidedProfile ? "one-sided" : "two-sided";
    EXPECT_LT(worst.polar, kRelative) << name;
    EXPECT_LT(worst.azimuth, kRelative) << name;
    EXPECT_LT(worst.scalar, kRelative) << name;
  }
}

TEST(PsdModel, ABadFileIsRefusedWithOneLine) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* text;
    const char* profile;  // --psd-1d, or ""
    const char* says;
  };
  const Case cases[] = {
      {"falling.csv", "f [1/um], PSD [um^4]\n0.1, 1e-5\n0.05, 1e-6\n1, 1e-7\n", "",
       "falling.csv:3: the spatial frequency 0.05 does not rise above the one before it"},
      {"zero.csv", "f [1/um], PSD [um^4]\n0.1, 1e-5\n0.2, 0\n1, 1e-7\n", "", "zero.csv:3: the PSD 0 is not above 0"},
      {"negative.csv", "f [1/um], PSD [um^4]\n0.1, 1e-5\n0.2, -1e-6\n1, 1e-7\n", "",
       "negative.csv:3: the PSD -1e-06 is not above 0"},
      {"two.csv", "f [1/um], PSD [um^4]\n0.1, 1e-5\n0.2, 1e-6\n", "", "two.csv: the PSD has 2 points; it takes at least 3"},
      {"profile.csv", "f [1/um], PSD [um^3]\n0.1, 1e-5\n0.2, 1e-6\n1, 1e-7\n", "",
       "[um^3] is a length cubed, a profile PSD's, but no --psd-1d says so"},
      {"surface.csv", "f [1/um], PSD [nm^2 um^2]\n0.1, 1e-5\n0.2, 1e-6\n1, 1e-7\n", "two-sided",
       "[nm^2 um^2] is a length to the fourth, a surface PSD's, but --psd-1d says a profile PSD"},
      {"unitless.csv", "f, PSD\n0.1, 1e-5\n0.2, 1e-6\n1, 1e-7\n", "",
       "unitless.csv:1: the header (f, PSD) names no column of spatial frequency with its unit"},
      {"area.csv", "f [1/um], PSD [um^2]\n0.1, 1e-5\n0.2, 1e-6\n1, 1e-7\n", "",
       "the PSD column's unit [um^2] is a length to the power 2, no PSD's"},
      {"dc.csv", "f [1/mm]; PSD [um^4]\n0; 1e-5\n0,2; 1e-6\n1; 1e-7\n", "",
       "dc.csv:2: the spatial frequency 0 has no place on the log-log scale"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir.path() / c.name).string();
    std::ofstream(path) << c.text;
    std::vector<std::string> args = {"make-tables", (dir.path() / "set").string(), "--model", "psd", "--psd-file", path};
    if (*c.profile) args.insert(args.end(), {"--psd-1d", c.profile});
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists((dir.path() / "set").string())) << c.name;
  }
  // A file given to another model, and the psd model without one.
  const ToolRun other = RunTool({"make-tables", (dir.path() / "set").string(), "--model", "abg", "--psd-file", (dir.path() / "two.csv").string()});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("--psd-file gives the psd model its spectrum"), std::string::npos) << other.err;
  const ToolRun none = RunTool({"make-tables", (dir.path() / "set").string(), "--model", "psd"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("give --psd-file FILE"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace tqln::tool::test
