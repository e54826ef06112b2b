// make-tables: the inversion of each model's distribution against closed
// forms, the table scalar, and the command's refusals.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/Inversion.h"
#include "tools/tqln7316/MakeTablesCommand.h"
#include "tools/tqln7316/ScatterModel.h"
#include "tools/tqln7316/TableMixture.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

constexpr double kAngleTolerance = 1e-6;  // degrees
const double kRad = std::acos(-1.0) / 180.0;

// The x in [lo, hi] where an increasing function reaches `target`, by plain
// bisection: an independent way to invert a closed form.
double Bisect(const std::function<double(double)>& f, double target, double lo, double hi) {
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < target ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

struct ClosedFormCase {
  const char* name;
  double top;  // cut-off, degrees
  Density density;  // in theta, degrees
  std::function<double(double)> quantile;  // closed form, fraction -> degrees
  int lastQuantile = 100;  // the tail of a narrow density is below double precision
};

TEST(Inversion, QuantilesMatchClosedFormsOfTheirDensities) {
  const double kappa = 300;  // a von Mises-Fisher spread of about 3.3 degrees
  const double b = 1e-3;
  const ClosedFormCase cases[] = {
      {"even over solid angle", 30, [](double t) { return std::sin(t * kRad); },
       [](double f) { return std::acos(1 - f * (1 - std::cos(30 * kRad))) / kRad; }},
      {"von Mises-Fisher", 40, [&](double t) { return std::exp(kappa * (std::cos(t * kRad) - 1)) * std::sin(t * kRad); },
       [&](double f) {
         const double tail = std::exp(kappa * (std::cos(40 * kRad) - 1));
         return std::acos(1 + std::log(1 - f * (1 - tail)) / kappa) / kRad;
       },
       99},
      {"A / (B + sin^2) times the projected solid angle", 40,
       [&](double t) { return std::sin(t * kRad) * std::cos(t * kRad) / (b + std::pow(std::sin(t * kRad), 2)); },
       [&](double f) {
         const double s2 = std::pow(std::sin(40 * kRad), 2);
         return std::asin(std::sqrt(b * (std::pow(1 + s2 / b, f) - 1))) / kRad;
       }},
  };
  for (const auto& c : cases) {
    const CumulativeDistribution cdf(c.density, 0, c.top, static_cast<int>(std::ceil(c.top / 0.05)));
    for (int k = 0; k <= c.lastQuantile; ++k) {
      EXPECT_NEAR(cdf.Quantile(k / 100.0), c.quantile(k / 100.0), kAngleTolerance) << c.name << ", quantile " << k;
    }
  }
}

ModelParameters Abg(double a, double b, double g) {
  ModelParameters p;
  p.kind = ModelKind::kAbg;
  p.a = a;
  p.b = b;
  p.g = g;
  return p;
}

TEST(MakeTables, AbgPolarRowAtNormalIncidenceInvertsTheClosedForm) {
  // At normal incidence |beta - beta0| = sin(theta), and the intensity over
  // the angle is A u / (B + u^g) du with u = sin(theta): g = 2 and g = 1 have
  // closed-form CDFs.
  struct Case {
    double b, g;
    std::function<double(double u)> cdf;
  };
  const double top = std::sin(40 * kRad);
  const Case cases[] = {
      {1e-4, 2, [](double u) { return std::log(1 + u * u / 1e-4); }},
      {0.02, 2, [](double u) { return std::log(1 + u * u / 0.02); }},
      {1e-7, 2, [](double u) { return std::log(1 + u * u / 1e-7); }},
      {1e-3, 1, [](double u) { return u - 1e-3 * std::log((1e-3 + u) / 1e-3); }},
  };
  for (const Case& c : cases) {
    const auto p = PolarQuantiles(ModelAt(Abg(0.5, c.b, c.g), 0, 0));
    for (int k = 1; k <= 100; ++k) {
      const double u = Bisect(c.cdf, k / 100.0 * c.cdf(top), 0, top);
      EXPECT_NEAR(p[k], std::asin(u) / kRad, kAngleTolerance) << "B " << c.b << " g " << c.g << " quantile " << k;
    }
  }
}

TEST(MakeTables, TableScalarIsTheAbgTotalIntegratedScatter) {
  struct Case {
    double a, b, g, tis;
  };
  const double pi = std::acos(-1.0);
  const Case cases[] = {
      {0.01, 1e-4, 2, pi * 0.01 * std::log(1 + 1 / 1e-4)},           // pi A ln(1 + 1/B)
      {0.3, 0.05, 2, pi * 0.3 * std::log(1 + 1 / 0.05)},
      {0.02, 1e-3, 1, 2 * pi * 0.02 * (1 - 1e-3 * std::log((1 + 1e-3) / 1e-3))},  // 2 pi A (1 - B ln((1+B)/B))
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(BuildTable(Abg(c.a, c.b, c.g), 101).scalar, c.tis, 1e-9 * c.tis) << "A " << c.a << " B " << c.b;
  }
  // Shapes without an amplitude store 0.
  ModelParameters gaussian;
  EXPECT_EQ(BuildTable(gaussian, 305).scalar, 0.0);
}

TEST(MakeTables, EllipticalAzimuthRowsInvertTheClosedFormBandIntegral) {
  // At normal incidence the band integral over theta in [r, r + 1) has a
  // closed form: (exp(-Q sa^2 / 2) - exp(-Q sb^2 / 2)) / Q with s = sin(theta)
  // and Q = cos^2(alpha - psi) / s1^2 + sin^2(alpha - psi) / s2^2, where
  // alpha = 180 - phi is the surface azimuth the table's phi points to.
  ModelParameters p;
  p.kind = ModelKind::kElliptical;
  p.sigmaMajor = 8;
  p.sigmaMinor = 2;
  p.orientation = 30;
  const NodeModel model = ModelAt(p, 0, 0);
  const double s1 = 8 * kRad, s2 = 2 * kRad;
  for (int row : {0, 1, 6, 15}) {
    const double sa = std::sin(row * kRad), sb = std::sin((row + 1) * kRad);
    auto h = [&](double phi) {
      const double d = (180 - phi - 30) * kRad;
      const double q = std::pow(std::cos(d) / s1, 2) + std::pow(std::sin(d) / s2, 2);
      return (std::exp(-0.5 * q * sa * sa) - std::exp(-0.5 * q * sb * sb)) / q;
    };
    // Simpson's rule, far finer than the tolerance needs.
    auto integral = [&](double upTo) {
      const int n = 4000;
      const double step = upTo / n;
      double sum = h(0) + h(upTo);
      for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4 : 2) * h(i * step);
      return sum * step / 3;
    };
    const double total = integral(360);
    const auto q = AzimuthRowQuantiles(model, row);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[360], 360);
    for (int c = 1; c < 360; ++c) {
      // The CDF's miss converted into degrees by the density there.
      const double miss = (integral(q[c]) - c / 360.0 * total) / h(q[c]);
      EXPECT_LT(std::fabs(miss), kAngleTolerance) << "row " << row << " column " << c;
    }
  }
}

TEST(MakeTables, EllipticalTablesChangeWithIncidenceAndRowsWithScatterAngle) {
  ModelParameters p;
  p.kind = ModelKind::kElliptical;
  const auto largestDifference = [](const TableContents& x, int rx, const TableContents& y, int ry) {
    double d = 0;
    for (int c = 0; c <= 360; ++c) d = std::max(d, std::fabs(double(x.At(rx, c)) - y.At(ry, c)));
    return d;
  };
  const TableContents t201 = BuildTable(p, 201), t207 = BuildTable(p, 207), t101 = BuildTable(p, 101);
  EXPECT_GT(largestDifference(t201, 5, t207, 5), 1.0) << "incidence in and across the major axis";
  EXPECT_GT(largestDifference(t101, 2, t101, 20), 1.0) << "small and large scatter angles";
  EXPECT_NE(t201.polar[50], t207.polar[50]);
}

TEST(MakeTables, WritesWhatItBuildsAndRefusesToOverwrite) {
  TempDir dir;
  const auto first = RunTool({"make-tables", dir.str(), "--model", "gaussian", "--sigma", "2.5", "--sigma-growth", "0.05"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string error;
  const auto set = LoadTableSet(dir.str(), error);
  ASSERT_NE(set, nullptr) << error;
  ModelParameters p;
  p.sigma = 2.5;
  p.sigmaGrowth = 0.05;
  for (int number : {101, 304, 507}) {
    const TableContents built = BuildTable(p, number);
    for (int k = 0; k <= 100; ++k) EXPECT_EQ(set->polar[TablePosition(number)][k], built.polar[k]) << number;
  }
  // The width grows with the incidence polar angle.
  EXPECT_GT(set->polar[TablePosition(501)][50], set->polar[TablePosition(101)][50]);

  const auto again = RunTool({"make-tables", dir.str(), "--model", "abg"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds a table set"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_EQ(RunTool({"make-tables", dir.str(), "--model", "abg", "--force"}).status, 0);
}

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of every table file of the set below `root`, by number; a
// missing file or a directory in its place reads as empty.
std::map<int, std::string> SetBytes(const fs::path& root) {
  std::map<int, std::string> bytes;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const fs::path path = TableFilePath(root.string(), number);
    bytes[number] = fs::is_regular_file(path) ? Slurp(path) : "";
  }
  return bytes;
}

bool HoldsTemporaries(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tqln7316-") != std::string::npos) return true;
  }
  return false;
}

// A set of one model, and the bytes a set of another would have: a write of
// the second over the first must leave one or the other, never a mix.
class Overwrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunTool({"make-tables", dir_.str(), "--model", "gaussian"}).status, 0);
    old_ = SetBytes(dir_.path());
    ASSERT_EQ(RunTool({"make-tables", other_.str(), "--model", "gaussian", "--sigma", "2"}).status, 0);
    new_ = SetBytes(other_.path());
  }
  std::vector<std::string> WriteB() const {
    return {"make-tables", dir_.str(), "--model", "gaussian", "--sigma", "2", "--force"};
  }

  TempDir dir_, other_;
  std::map<int, std::string> old_, new_;
};

TEST_F(Overwrite, ADirectoryInATablesPlaceLeavesTheOldSet) {
  const fs::path place = TableFilePath(dir_.str(), 305);
  fs::remove(place);
  fs::create_directories(place / "someone's data");
  old_[305] = "";
  const auto run = RunTool(WriteB());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(place.string() + " is a directory, not a table file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing was written"), std::string::npos) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), old_);
  EXPECT_TRUE(fs::is_directory(place / "someone's data"));
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

TEST_F(Overwrite, AFailedWriteLeavesTheOldSet) {
  // Files may grow to 32 kB only, less than one table: the first write fails,
  // as on a full disk.
  const auto run = RunTool(WriteB(), "ulimit -f 64;");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Nothing was changed in " + dir_.str() + "/ZEV"), std::string::npos) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), old_);
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
  // The next run writes the new set whole.
  EXPECT_EQ(RunTool(WriteB()).status, 0);
  EXPECT_EQ(SetBytes(dir_.path()), new_);
}

TEST_F(Overwrite, AnInterruptedWriteLeavesOneSetWhole) {
  // Interrupted at different moments of the build and the write, the set is
  // always either the old one or the new one, and no temporary remains.
  for (int delayMs : {0, 20, 50, 100, 150, 200, 300}) {
    for (int signal : {SIGINT, SIGTERM}) {
      const pid_t tool = StartTool(WriteB());
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(tool, signal);
      const int status = WaitTool(tool);
      const auto now = SetBytes(dir_.path());
      if (status == 0) {
        EXPECT_EQ(now, new_) << delayMs;
      } else {
        EXPECT_EQ(status, 128 + signal) << delayMs;
        EXPECT_TRUE(now == old_ || now == new_) << "a mixed set after " << delayMs << " ms";
      }
      EXPECT_FALSE(HoldsTemporaries(dir_.path())) << delayMs;
      if (now == new_) {
        ASSERT_EQ(RunTool({"make-tables", dir_.str(), "--model", "gaussian", "--force"}).status, 0);
      }
    }
  }
}

TEST_F(Overwrite, KeepsOtherFilesOfTheFolderAndCleansAKilledRunsTemporaries) {
  std::ofstream(dir_.path() / "ZEV" / "README.txt") << "other tables live here too\n";
  // What a run killed outright (no chance to clean up) leaves.
  fs::create_directories(dir_.path() / ".ZEV.tqln7316-999999999-new-abcdef");
  const auto run = RunTool(WriteB());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SetBytes(dir_.path()), new_);
  EXPECT_EQ(Slurp(dir_.path() / "ZEV" / "README.txt"), "other tables live here too\n");
  EXPECT_FALSE(HoldsTemporaries(dir_.path()));
}

TEST(MakeTables, BadUsageExitsWithTwo) {
  TempDir dir;
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"make-tables", dir.str()},
           {"make-tables", dir.str(), "--model", "lambertian"},
           {"make-tables", dir.str(), "--model", "gaussian", "--max-angle", "60"},
           {"make-tables", dir.str(), "--model", "gaussian", "--sigma", "-1"},
           {"make-tables", "", "--model", "gaussian"},
       }) {
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ZEV"));
  const auto help = RunTool({"make-tables", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("total integrated scatter"), std::string::npos);
}

}  // namespace
}  // namespace tqln::tool::test
