// show: the BSDF worked out from a table set against the model the set was
// built from (ABg's straight line of slope -g beyond the knee, Lambertian's
// constant), the light that row 50 serves, the blend's weights, and the
// refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/TableShapes.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::LinearPolarTable;
using tqln::test::TableContents;
using tqln::test::TablePathFor;
using tqln::test::TempDir;
using tqln::test::WriteTableFile;
using tqln::test::WriteTableSet;

const double kRad = std::acos(-1.0) / 180.0;

struct Curves {
  std::map<std::string, std::vector<BsdfPoint>> byName;  // table number or "blend"
};

// The curves show writes with --csv.
Curves ReadCurves(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "curve,weight,rho,bsdf_per_sr");
  Curves curves;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string name, weight, rho, bsdf;
    std::getline(cells, name, ',');
    std::getline(cells, weight, ',');
    std::getline(cells, rho, ',');
    std::getline(cells, bsdf, ',');
    curves.byName[name].push_back(BsdfPoint{std::stod(rho), std::stod(bsdf)});
  }
  return curves;
}

// Least squares of log BSDF on log |beta - beta0|, written out here rather
// than taken from the tool.
double Slope(const std::vector<BsdfPoint>& points, double lo, double hi) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const BsdfPoint& p : points) {
    if (p.rho < lo || p.rho > hi) continue;
    const double x = std::log(p.rho), y = std::log(p.bsdf);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  EXPECT_GE(n, 20) << "too few points in the fit";
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void WriteModelTables(const std::filesystem::path& root, const ModelParameters& model, const std::vector<int>& numbers) {
  for (const int number : numbers) WriteTableFile(TablePathFor(root, number), BuildTable(model, number));
}

TEST(ShowBsdf, AbgIsAStraightLineOfSlopeMinusGBeyondTheKnee) {
  // BSDF = A / (B + rho^g): beyond ten times the knee rho = B^(1/g) the
  // log-log slope is within 3 % of -g at its start and tends to -g; the fit
  // stops short of the model's cut at 40 degrees.
  struct Case {
    double a, b, g;
  };
  for (const Case c : {Case{0.01, 1e-5, 2.0}, Case{0.02, 1e-4, 1.5}}) {
    ModelParameters model;
    model.kind = ModelKind::kAbg;
    model.a = c.a;
    model.b = c.b;
    model.g = c.g;
    model.maxAngle = 40;
    TempDir dir;
    // The tables of normal incidence are all alike; the other four are the
    // neighbours of the incidence below.
    const TableContents normal = BuildTable(model, 101);
    for (int number = 101; number <= 107; ++number) WriteTableFile(TablePathFor(dir.path(), number), normal);
    WriteModelTables(dir.path(), model, {303, 304, 403, 404});
    const double knee = std::pow(c.b, 1 / c.g);
    const struct {
      std::vector<std::string> view;
      std::string curve;
      double top;  // |beta - beta0| where the fit stops
    } views[] = {
        {{"--table", "104"}, "104", 0.55},
        {{"--incidence", "12.5,40"}, "blend", 0.3},
        {{"--incidence", "12.5,40"}, "404", 0.3},
    };
    for (const auto& v : views) {
      std::vector<std::string> arguments = {"show", dir.str(), "--csv", (dir.path() / "curves.csv").string()};
      arguments.insert(arguments.end(), v.view.begin(), v.view.end());
      const ToolRun run = RunTool(arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const Curves curves = ReadCurves(dir.path() / "curves.csv");
      ASSERT_TRUE(curves.byName.count(v.curve)) << v.curve;
      const double slope = Slope(curves.byName.at(v.curve), 10 * knee, v.top);
      EXPECT_NEAR(slope, -c.g, 0.02 * c.g) << "g = " << c.g << ", curve " << v.curve;
    }
  }
}

TEST(ShowBsdf, LambertianSetIsConstantAtItsHeldScatter) {
  // make-tables' Lambertian to 90 degrees from the passed ray. At incidence P
  // that cut keeps the projected solid angle of the hemisphere within 90
  // degrees of the ray: all but the crescent between the unit circle and half
  // the ellipse of semi-axes 1 and cos P, a share (1 + cos P) / 2. The table
  // holds the scatter within the cut, normalised, and the scalar the whole
  // reflectance, so the BSDF drawn is rho / pi / ((1 + cos P) / 2). Near the
  // axis the whole-percent interpolation ripples (below), and far out at an
  // oblique incidence row 50 gives every ray of 50 degrees and more the same
  // azimuths, which moves light between rings: the comparison keeps to where
  // neither reaches.
  TempDir dir;
  const double rho = 0.5;
  const ToolRun make = RunTool({"make-tables", dir.str(), "--model", "lambertian", "--rho", "0.5", "--max-angle", "90"});
  ASSERT_EQ(make.status, 0) << make.err;
  const struct {
    int table;
    double incidence, top;
  } nodes[] = {{101, 0, 0.97}, {301, 10, 0.65}, {501, 20, 0.55}};
  for (const auto& node : nodes) {
    const auto csv = dir.path() / "curves.csv";
    ASSERT_EQ(RunTool({"show", dir.str(), "--table", std::to_string(node.table), "--csv", csv.string()}).status, 0);
    const double held = (1 + std::cos(node.incidence * kRad)) / 2;
    const double bsdf = rho / std::acos(-1.0) / held;
    int compared = 0;
    // Kept in a local: a range over a member of a temporary would outlive it.
    const Curves curves = ReadCurves(csv);
    for (const BsdfPoint& p : curves.byName.at(std::to_string(node.table))) {
      if (p.rho < 0.26 || p.rho > node.top) continue;
      EXPECT_NEAR(p.bsdf, bsdf, 0.01 * bsdf) << "table " << node.table << " at " << p.rho;
      ++compared;
    }
    EXPECT_GE(compared, 12) << node.table;
  }
}

TEST(ShowBsdf, LambertianRowsByHandAreConstant) {
  // At normal incidence a Lambertian surface cut at 50 degrees sends
  // sin^2(theta) / sin^2(50) of its light within theta: the quantiles p[k] =
  // asin(sqrt(k / 100) sin 50). Its BSDF is the scalar over the projected
  // solid angle of the cone, pi sin^2(50). Near the axis the plug-in's draws
  // are not quite Lambertian: within each whole percent the interpolation
  // spreads theta evenly, where the Lambertian's density grows as sin 2 theta,
  // and the BSDF ripples by as much as 12 % over the second percent. From
  // the seventh percent on (|beta - beta0| = 0.2) the ripple is below 1 %.
  const double edge = std::sin(50 * kRad);
  TableContents t;
  for (int k = 0; k < kPolarQuantileCount; ++k) {
    t.polar[static_cast<std::size_t>(k)] = std::asin(std::sqrt(k / 100.0) * edge) / kRad;
  }
  host::SetUniformAzimuth(t);
  t.scalar = 0.5;
  const double bsdf = 0.5 / (std::acos(-1.0) * edge * edge);
  TempDir dir;
  for (int number = 101; number <= 107; ++number) WriteTableFile(TablePathFor(dir.path(), number), t);
  ASSERT_EQ(RunTool({"show", dir.str(), "--table", "101", "--csv", (dir.path() / "c.csv").string()}).status, 0);
  const Curves curves = ReadCurves(dir.path() / "c.csv");
  int compared = 0;
  for (const BsdfPoint& p : curves.byName.at("101")) {
    if (p.rho < 0.2 || p.rho > 0.7) continue;
    EXPECT_NEAR(p.bsdf, bsdf, 0.01 * bsdf) << "at " << p.rho;
    ++compared;
  }
  EXPECT_GT(compared, 20);
  // Nothing lies beyond the last entry, the cut at 50 degrees; the last
  // percent spreads from asin(sqrt(0.99) sin 50) = 49.66 degrees to it.
  const ToolRun text = RunTool({"show", dir.str(), "--table", "101"});
  EXPECT_NE(text.out.find("Nothing lies beyond a table's last entry; the last percent of its rays is spread evenly from "
                          "entry 99 to it: 101 49.66 to 50.00 degrees, 102 49.66 to 50.00 degrees"),
            std::string::npos)
      << text.out;
}

// The principal cuts of one table of a set made by make-tables.
struct TableCuts {
  std::array<std::vector<BsdfPoint>, kCutCount> cuts;
  double difference = 0;
};

TableCuts CutsOf(const std::string& dir, int number) {
  const auto set = ReadTableSet(dir);
  const ScatterTable table = TableAt(*set, TablePosition(number));
  const DrawGeometry geometry = NodeGeometry(number, 1.0);
  const RingLight light = TableRingLight(table, geometry);
  const std::vector<BsdfPart> part = {BsdfPart{&light, table.scalar}};
  TableCuts c;
  for (int cut = 0; cut < kCutCount; ++cut) c.cuts[cut] = BsdfCutCurve(part, geometry, static_cast<BsdfCut>(cut));
  c.difference = CutDifference(part, geometry);
  return c;
}

// The BSDF of a curve at `rho`, from its nearest point.
double At(const std::vector<BsdfPoint>& curve, double rho) {
  const BsdfPoint* nearest = nullptr;
  for (const BsdfPoint& p : curve) {
    if (nearest == nullptr || std::fabs(std::log(p.rho / rho)) < std::fabs(std::log(nearest->rho / rho))) nearest = &p;
  }
  return nearest == nullptr ? NAN : nearest->bsdf;
}

TEST(ShowBsdf, PrincipalCutsTellAnEllipticalSetFromARoundOne) {
  // Lambertian: the same constant BSDF along both cuts as around the rings
  // (see above), at normal incidence and at 20 degrees, where the rings
  // around beta0 = sin 20 start to leave the disc on the +x side from 0.66.
  TempDir round, elliptical;
  ASSERT_EQ(RunTool({"make-tables", round.str(), "--model", "lambertian", "--rho", "0.5", "--max-angle", "90"}).status, 0);
  const struct {
    int table;
    double incidence, top;
  } nodes[] = {{101, 0, 0.97}, {501, 20, 0.55}};
  for (const auto& node : nodes) {
    const TableCuts c = CutsOf(round.str(), node.table);
    const double bsdf = 0.5 / std::acos(-1.0) / ((1 + std::cos(node.incidence * kRad)) / 2);
    for (int cut = 0; cut < kCutCount; ++cut) {
      int compared = 0;
      for (const BsdfPoint& p : c.cuts[cut]) {
        if (p.rho < 0.26 || p.rho > node.top) continue;
        // A cut holds a sixth of the draws: within 3 %, where the rings keep within 1 %.
        EXPECT_NEAR(p.bsdf, bsdf, 0.03 * bsdf) << "table " << node.table << ", cut " << cut << " at " << p.rho;
        ++compared;
      }
      EXPECT_GE(compared, 8) << node.table << " cut " << cut;
    }
  }
  EXPECT_LT(CutsOf(round.str(), 101).difference, 0.02);
  // An ellipse 6 degrees wide along y and 2 along x: at 4 degrees from the
  // axis the model falls to exp(-(4/6)^2 / 2) = 0.80 of its peak along y and
  // to exp(-2) = 0.14 along x; the cuts, 30 degrees of azimuth wide, blur
  // that, but the y cut must stay several times the x cut.
  ASSERT_EQ(RunTool({"make-tables", elliptical.str(), "--model", "elliptical", "--sigma-major", "6", "--sigma-minor", "2",
                     "--orientation", "90"})
                .status,
            0);
  const TableCuts e = CutsOf(elliptical.str(), 101);
  const double rho = std::sin(4 * kRad);
  EXPECT_GT(At(e.cuts[1], rho), 3 * At(e.cuts[0], rho));
  EXPECT_GT(e.difference, 0.5);
}

TEST(ShowBsdf, SaysTheLightThatRow50ServesAndTheBlendsWeights) {
  // p[k] = 0.505 k: theta reaches 50 degrees at E = 99.0099, so row 50
  // serves 0.99 % of the draws. P = 12.5, A = 40: weights 1/6, 1/3, 1/6, 1/3.
  TempDir dir;
  TableContents t = LinearPolarTable(0.505);
  t.scalar = 0.04;
  WriteTableSet(dir.path(), t);
  const ToolRun run = RunTool({"show", dir.str(), "--incidence", "12.5,40", "--json", "--plot", (dir.path() / "s.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  const int numbers[] = {303, 304, 403, 404};
  const double weights[] = {1.0 / 6, 1.0 / 3, 1.0 / 6, 1.0 / 3};
  ASSERT_EQ(j["tables"].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(j["tables"][i]["table"], numbers[i]);
    // The chance of a call, to within the 1/32767 steps of the draws.
    EXPECT_NEAR(j["tables"][i]["weight"].get<double>(), weights[i], 1.0 / 32767);
    EXPECT_NEAR(j["tables"][i]["row50_share"].get<double>(), 1 - 99.0099 / 100, 2.0 / 32767);
    EXPECT_EQ(j["tables"][i]["scalar"], 0.04);
  }
  EXPECT_NEAR(j["blend"]["scalar"].get<double>(), 0.04, 1e-15);

  // Azimuth 30 degrees classifies a hair below the node (29.99999...), so
  // the upper azimuth node is taken on every draw but the top one, r = 1:
  // the lower neighbours 402 and 502 are picked once in 32,767 calls, times
  // the chance of their polar node. fp = 0.4 passes the draws v / 32767 for
  // v up to 13106.
  const ToolRun hair = RunTool({"show", dir.str(), "--incidence", "17,30", "--json"});
  ASSERT_EQ(hair.status, 0) << hair.err;
  const auto h = nlohmann::json::parse(hair.out);
  ASSERT_EQ(h["tables"].size(), 4u);
  const double upperPolar = 13106.0 / 32767;
  EXPECT_EQ(h["tables"][0]["table"], 402);
  EXPECT_NEAR(h["tables"][0]["weight"].get<double>(), (1 - upperPolar) / 32767, 1e-15);
  EXPECT_EQ(h["tables"][2]["table"], 502);
  EXPECT_NEAR(h["tables"][2]["weight"].get<double>(), upperPolar / 32767, 1e-15);
  EXPECT_TRUE(std::filesystem::file_size(dir.path() / "s.png") > 10000);
}

TEST(ShowBsdf, RefusesWhatItCantShow) {
  TempDir dir;
  WriteTableSet(dir.path(), LinearPolarTable(0.3));
  {
    TableContents broken = LinearPolarTable(0.3);
    broken.polar[40] = -1;
    WriteTableFile(TablePathFor(dir.path(), 304), broken);
  }
  const ToolRun node = RunTool({"show", dir.str(), "--table", "302"});
  EXPECT_EQ(node.status, 1);
  EXPECT_NE(node.err.find("TQLN7316304.bin: check finds 2 errors"), std::string::npos) << node.err;
  // A node whose tables are sound shows; the broken one is not among them.
  EXPECT_EQ(RunTool({"show", dir.str(), "--table", "201"}).status, 0);
  const ToolRun beyond = RunTool({"show", dir.str(), "--incidence", "26,0"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("beyond the tables' grid"), std::string::npos);
  EXPECT_EQ(RunTool({"show", dir.str(), "--table", "108"}).status, 2);
  EXPECT_EQ(RunTool({"show", dir.str(), "--table", "201", "--incidence", "1,1"}).status, 2);
  EXPECT_EQ(RunTool({"show", dir.str(), "--incidence", "nan,0"}).status, 2);
  EXPECT_EQ(RunTool({"show", dir.str(), "--plot", TablePathFor(dir.path(), 101).string()}).status, 1);
  EXPECT_EQ(RunTool({"show", ""}).status, 2);
}

}  // namespace
}  // namespace tqln::tool::test
