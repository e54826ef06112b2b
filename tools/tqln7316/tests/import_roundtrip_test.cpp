// Round trips from synthetic measurements to tables: the distribution the
// plug-in draws from each imported table (computed exactly from its entries,
// as make-tables' report computes it) against the model the measurement was
// made from, for Harvey-Shack, ABg and lobe-plus-Lambertian surfaces, a
// single normal incidence and an anisotropic surface; and the whole command
// on the goniometer grid of a scatterometer, checked and measured at every
// node.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/synthesis/Inversion.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kPi = std::acos(-1.0);

// The grid of the scatterometer the measurements come from: 0.5 degrees in
// theta_s, 2.5 in phi_s, to 85 degrees, a hole of 0.5 degrees around the
// specular beam, 3 % noise from a fixed seed.
SyntheticSettings Scatterometer(const ModelParameters& model, std::vector<std::pair<double, double>> incidences) {
  SyntheticSettings s;
  s.surface.model = model;
  s.incidences = std::move(incidences);
  s.grid.thetaStep = 0.5;
  s.grid.phiStep = 2.5;
  s.grid.thetaMax = 85;
  s.grid.hole = 0.5;
  s.noise = 0.03;
  s.seed = 20261218;
  return s;
}

struct Imported {
  std::vector<MeasuredIncidence> measured;
  std::unique_ptr<MeasuredSurface> surface;
};

Imported Import(const SyntheticSettings& settings) {
  Imported i;
  i.measured = MakeSyntheticMeasurement(settings);
  std::vector<IncidenceFunction> functions;
  for (const auto& m : i.measured) functions.push_back(MakeIncidenceFunction(m, SurfaceSettings{}));
  i.surface = std::make_unique<MeasuredSurface>(std::move(functions));
  return i;
}

// The model over the whole hemisphere, as the figures take it.
ModelParameters Whole(ModelParameters p) {
  p.maxAngle = 180;
  return p;
}

// The plug-in's accepted rays from the imported table of `number` against
// the model: KS distance, mean and rms ratios, tail mass, and the TIS.
struct Against {
  NodeFigures figures;
  double tis, modelTis;
};

Against Compare(const Imported& imported, const ModelParameters& model, int number) {
  const NodeTable built = BuildNodeTable(MeasuredModel(*imported.surface), number);
  Against a;
  a.figures = MeasureTable(Whole(model), number, built.table);
  a.tis = built.figures.tis;
  a.modelTis = a.figures.tis;
  return a;
}

// The bounds the tables of an analytic model meet, widened for what a
// measurement with 3 % noise on a 0.5-degree grid can give.
struct Bounds {
  double ks = 0.006;
  double moments = 0.005;  // mean and rms ratios within 1 +- this
  double tis = 0.01;       // relative
};

void ExpectWithin(const Against& a, const Bounds& b, const std::string& what) {
  EXPECT_LE(a.figures.ks, b.ks) << what;
  EXPECT_NEAR(a.figures.meanRatio, 1, b.moments) << what;
  EXPECT_NEAR(a.figures.rmsRatio, 1, b.moments) << what;
  // Neither a fat tail nor a cut wing beyond the model's 99.9 % angle.
  EXPECT_GT(a.figures.tailMass, 0.0003) << what;
  EXPECT_LT(a.figures.tailMass, 0.003) << what;
  EXPECT_NEAR(a.tis, a.modelTis, b.tis * a.modelTis) << what;
}

TEST(ImportRoundTrip, HarveyShackAbgAndLobeWithFloorComeBackAsTheirModels) {
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 8;
  hs.l = 0.03;
  hs.s = -2.5;
  ModelParameters abg;
  abg.kind = ModelKind::kAbg;
  abg.a = 0.004;
  abg.b = 0.0006;
  abg.g = 1.6;
  ModelParameters floor = hs;
  floor.b0 = 20;
  floor.l = 0.02;
  floor.s = -3;
  floor.floor = 0.02;  // a Lambertian floor reflecting 2 %
  struct Case {
    const char* what;
    ModelParameters model;
  };
  for (const Case& c : {Case{"Harvey-Shack", hs}, Case{"ABg", abg}, Case{"lobe plus Lambertian", floor}}) {
    const Imported imported = Import(Scatterometer(c.model, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    for (int number : {101, 304, 507}) {
      ExpectWithin(Compare(imported, c.model, number), Bounds{}, std::string(c.what) + ", table " + std::to_string(number));
    }
  }
}

TEST(ImportRoundTrip, OneNormalIncidenceServesEveryNodeShifted) {
  // Harvey-Shack is the same function of beta - beta0 at every incidence,
  // so a normal-incidence measurement shifted to a node is the model there.
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.04;
  hs.s = -2;
  const Imported imported = Import(Scatterometer(hs, {{0, 0}}));
  ASSERT_EQ(imported.surface->Incidences().size(), 1u);
  EXPECT_NE(imported.surface->Notes()[0].find("One incidence"), std::string::npos);
  for (int number : {101, 303, 505}) ExpectWithin(Compare(imported, hs, number), Bounds{}, "table " + std::to_string(number));
}

TEST(ImportRoundTrip, AnisotropicSurfaceKeepsItsAzimuthsAtEveryNode) {
  // An elliptical lobe three times wider along y than along x, measured with
  // the source at azimuths 180 and 270 (specular along +x and +y).
  ModelParameters wide;
  wide.kind = ModelKind::kElliptical;
  wide.peak = 10;
  wide.sigmaMajor = 9;
  wide.sigmaMinor = 3;
  wide.orientation = 90;
  wide.floor = 0.01;
  const Imported imported = Import(Scatterometer(wide, {{0, 0}, {10, 180}, {10, 270}, {20, 180}, {20, 270}}));
  EXPECT_FALSE(imported.surface->Isotropic());
  for (int number : {201, 304, 407}) {
    const NodeTable built = BuildNodeTable(MeasuredModel(*imported.surface), number);
    const NodeFigures f = MeasureTable(Whole(wide), number, built.table);
    EXPECT_LE(f.ks, 0.01) << number;
    EXPECT_NEAR(f.meanRatio, 1, 0.01) << number;
    // The azimuths of the rows that hold most of the rays, against the model's.
    const NodeModel model = ModelAt(Whole(wide), NodePolarAngle(number), NodeAzimuthAngle(number));
    for (int row : {2, 5, 9}) {
      const CumulativeDistribution azimuths = AzimuthDistribution(model, row, row + 1);
      const DrawnDistribution drawn = DrawnAzimuths(&built.table.azimuth[static_cast<std::size_t>(row) * kAzimuthColumnCount]);
      EXPECT_LE(KsDistance(drawn, [&](double x) { return azimuths.Cdf(x); }), 0.03) << number << " row " << row;
    }
  }
}

TEST(ImportCommand, ScatterometerMeasurementOfHarveyShackGivesASetThatHoldsTheModel) {
  // The README's measurement, made by make-measurement with its defaults
  // (goniometer files of a Harvey-Shack surface at 0, 10, 20 and 30
  // degrees on a 0.5 x 2.5 degree grid, 3 % noise), through the whole
  // command: the set passes check, and at every node the rays the plug-in
  // accepts have the model's mean angle on the accepted hemisphere to
  // 0.12 % and its rms to 0.061 %, as the README says.
  ModelParameters hs;
  hs.kind = ModelKind::kHarveyShack;
  hs.b0 = 5;
  hs.l = 0.02;
  hs.s = -2;
  TempDir dir;
  const std::string meas = (dir.path() / "meas").string();
  const ToolRun made = RunTool({"make-measurement", meas, "--model", "harvey-shack", "--b0", "5", "--l", "0.02", "--s", "-2"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> args = {"import", (dir.path() / "tables").string()};
  for (const auto& entry : std::filesystem::directory_iterator(meas)) args.push_back(entry.path().string());
  ASSERT_EQ(args.size(), 6u);
  args.insert(args.end(), {"--rays", "0", "--threads", "2"});
  const ToolRun run = RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Wrote 35 tables from 4 measured incidences"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Incidences above 20 degrees (30)"), std::string::npos) << run.out;
  const ToolRun check = RunTool({"check", (dir.path() / "tables").string()});
  EXPECT_EQ(check.status, 0) << check.out;
  std::string error;
  const auto set = LoadTableSet((dir.path() / "tables").string(), error);
  ASSERT_NE(set, nullptr) << error;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    TableContents table;
    std::copy(std::begin(set->polar[position]), std::end(set->polar[position]), table.polar.begin());
    table.scalar = set->scalar[position];
    for (int r = 0; r < kAzimuthRowCount; ++r) {
      for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = set->azimuth[position][r][c];
    }
    const NodeFigures f = MeasureTable(Whole(hs), number, table);
    EXPECT_NEAR(f.meanRatio, 1, 0.0012) << number;
    EXPECT_NEAR(f.rmsRatio, 1, 0.00061) << number;
    EXPECT_LE(f.ks, 0.0023) << number;
    EXPECT_NEAR(table.scalar, f.tis, 0.01 * f.tis) << number;
  }
}

}  // namespace
}  // namespace tqln::tool::test
