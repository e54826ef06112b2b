// The surface behind a measurement, through the commands: make-measurement
// of a K-correlation surface on aluminium (its noise and hole), imported
// with its wavelength and index, gives back the PSD within 3 % (the median
// over each incidence's band; the worst is said) and sigma within 2 % of
// the closed-form band-limited sigma, and writes it with --psd-out; scaled
// to 1.064 um its set is make-tables' k-correlation set there within KS
// 0.005 and TIS 1 %, and scaled to 0.4 um the report names the share
// beyond the band measured and the set matches where it is under 1 %;
// check and trace pass the scaled set. Every fit's make-tables line builds
// the very model fitted, a flat fit's the Lambertian one. What doesn't go
// together is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tests/support/TempDir.h"
#include "tools/tqln7316/analysis/SetDifference.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/synthesis/TableBuild.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using nlohmann::json;
using tqln::test::TempDir;

const double kPi = std::acos(-1.0);

std::string In(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

// A K-correlation surface at 0.6328 um, on aluminium.
struct Surface {
  double a, b, c;
  std::vector<std::string> Options() const {
    return {"--model", "k-correlation", "--psd-A", fmt(a), "--psd-B", fmt(b), "--psd-C", fmt(c)};
  }
  static std::string fmt(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  }
  double Psd(double f) const { return a / std::pow(1 + (b * f) * (b * f), c / 2); }
  // sigma^2 over [f1, f2]: (pi A / B^2) (w2^(1 - C/2) - w1^(1 - C/2)) / (1 - C/2), w = 1 + (B f)^2.
  double Sigma(double f1, double f2) const {
    const auto w = [&](double f) { return 1 + (b * f) * (b * f); };
    const double e = 1 - c / 2;
    return std::sqrt(kPi * a / (b * b) * (std::pow(w(f2), e) - std::pow(w(f1), e)) / e);
  }
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The measurement files of the surface at the incidences given.
std::vector<std::string> Measure(const TempDir& dir, const Surface& s, const std::string& incidences,
                                 const std::string& step) {
  const ToolRun made = RunTool(Joined({"make-measurement", In(dir, "meas"), "--index", "1.37,7.62", "--incidence",
                                       incidences, "--theta-step", step, "--phi-step", "5"},
                                      s.Options()));
  EXPECT_EQ(made.status, 0) << made.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(In(dir, "meas"))) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

json ImportJson(const std::vector<std::string>& args) {
  const ToolRun run = RunTool(Joined(args, {"--json"}));
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(run.out, nullptr, false);
}

std::unique_ptr<ScatterTableSet> Load(const std::string& dir) {
  std::string error;
  auto set = LoadTableSet(dir, error);
  EXPECT_NE(set, nullptr) << error;
  return set;
}

// The make-tables line of a fit, run with DIR replaced: its set must be
// the model's whose parameters the JSON gives, to the bit.
void RebuildsTheFittedModel(const std::string& line, ModelParameters model, const TempDir& dir) {
  std::istringstream words(line);
  std::vector<std::string> args;
  std::string word;
  words >> word;  // tqln7316
  while (words >> word) args.push_back(word == "DIR" ? In(dir, "rebuilt") : word);
  args.push_back("--force");
  const ToolRun run = RunTool(args);
  ASSERT_EQ(run.status, 0) << line << "\n" << run.err;
  for (const int number : {101, 305, 507}) {
    const auto read = host::ReadTableFile(host::TableFilePath(In(dir, "rebuilt"), number));
    ASSERT_EQ(read.state, host::TableFileState::kComplete);
    const TableContents built = BuildTable(model, number);
    EXPECT_EQ(read.contents.polar, built.polar) << line << " table " << number;
    EXPECT_EQ(read.contents.azimuth, built.azimuth) << line << " table " << number;
    EXPECT_EQ(read.contents.scalar, built.scalar) << line << " table " << number;
  }
}

double Parameter(const json& parameters, const std::string& name) {
  for (const json& p : parameters) {
    if (p["name"] == name) return p["value"].get<double>();
  }
  ADD_FAILURE() << "no parameter " << name;
  return NAN;
}

TEST(SurfaceImport, AMeasuredKCorrelationSurfaceGivesItsPsdSigmaAndFits) {
  TempDir dir;
  const Surface surface{1.6e-5, 10, 3};
  const std::vector<std::string> files = Measure(dir, surface, "0,10,20,30", "1");
  const json doc = ImportJson(Joined({"import", In(dir, "set"), "--wavelength", "0.6328", "--index", "1.37,7.62",
                                      "--fit", "k-correlation", "--psd-out", In(dir, "psd.csv"), "--rays", "0"},
                                     files));
  ASSERT_FALSE(doc.is_discarded());
  ASSERT_EQ(doc["incidences"].size(), 4u);
  std::size_t bins = 0;
  for (const json& incidence : doc["incidences"]) {
    const json& s = incidence["surface"];
    std::vector<double> errors;
    for (std::size_t b = 0; b < s["f_per_um"].size(); ++b) {
      const double f = s["f_per_um"][b].get<double>();
      errors.push_back(std::fabs(s["s2_um4"][b].get<double>() / surface.Psd(f) - 1));
    }
    bins += errors.size();
    std::sort(errors.begin(), errors.end());
    const double theta = incidence["theta_i"].get<double>();
    EXPECT_LT(errors[errors.size() / 2], 0.03) << theta << ": the worst bin " << errors.back();
    const double f1 = s["band_per_um"][0].get<double>(), f2 = s["band_per_um"][1].get<double>();
    const double sigma = s["sigma_um"].get<double>();
    EXPECT_NEAR(sigma, surface.Sigma(f1, f2), 0.02 * sigma) << theta;
    EXPECT_LT(std::fabs(s["agreement"].get<double>()), 0.25) << theta;
    EXPECT_TRUE(incidence["warnings"].empty()) << incidence["warnings"].dump();
  }
  // The recovered PSD's file: a row a bin, its profile PSD beside it.
  std::ifstream csv(In(dir, "psd.csv"));
  std::string header, row;
  std::getline(csv, header);
  EXPECT_EQ(header, "theta_i [deg],phi_i [deg],f [1/um],S2 [um^4],S1 two-sided [um^3],samples");
  std::size_t rows = 0;
  while (std::getline(csv, row)) {
    ++rows;
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 5) << row;
  }
  EXPECT_EQ(rows, bins);
  // The fits' lines build their models: the first incidence's Harvey-Shack
  // lobe, and the surface's K-correlation PSD at the measurement's Q.
  const json& hs = doc["incidences"][0]["fit"];
  ModelParameters lobe;
  lobe.kind = ModelKind::kHarveyShack;
  lobe.b0 = Parameter(hs["parameters"], "b0");
  lobe.l = Parameter(hs["parameters"], "l");
  lobe.s = Parameter(hs["parameters"], "s");
  lobe.floor = Parameter(hs["parameters"], "floor");
  RebuildsTheFittedModel(hs["make_tables"].get<std::string>(), lobe, dir);
  const json& k = doc["surface"]["k_correlation"];
  ModelParameters fitted;
  fitted.kind = ModelKind::kKCorrelation;
  fitted.psdA = Parameter(k["parameters"], "A");
  fitted.psdB = Parameter(k["parameters"], "B");
  fitted.psdC = Parameter(k["parameters"], "C");
  fitted.materialQ = true;
  fitted.index = {1.37, 7.62};
  RebuildsTheFittedModel(k["make_tables"].get<std::string>(), fitted, dir);
  for (const json& p : k["parameters"]) EXPECT_GT(p["sigma"].get<double>(), 0) << p.dump();
}

// Flat data (a diffuse standard) are fitted by the floor alone: the one
// parameter is its total reflectance, and the line that rebuilds it is the
// Lambertian model's, which make-tables takes (a lobe of no height it
// refuses).
TEST(SurfaceImport, AFlatFitsLineBuildsTheLambertianModel) {
  TempDir dir;
  const ToolRun made = RunTool({"make-measurement", In(dir, "meas"), "--model", "lambertian", "--rho", "0.5",
                                "--incidence", "20"});
  ASSERT_EQ(made.status, 0) << made.err;
  const json doc = ImportJson({"import", In(dir, "set"), In(dir, "meas/measurement_20_0.txt"), "--rays", "0"});
  ASSERT_FALSE(doc.is_discarded());
  const json& fit = doc["incidences"].at(0)["fit"];
  EXPECT_FALSE(fit["lobe"].get<bool>());
  ASSERT_EQ(fit["parameters"].size(), 1u) << fit["parameters"].dump();
  EXPECT_GT(fit["parameters"][0]["sigma"].get<double>(), 0);
  ModelParameters floor;
  floor.kind = ModelKind::kLambertian;
  floor.rho = Parameter(fit["parameters"], "rho");
  EXPECT_NEAR(floor.rho, 0.5, 0.005);
  RebuildsTheFittedModel(fit["make_tables"].get<std::string>(), floor, dir);
}

// Per table: the KS distance of the two sets' scatter angles and their
// scalars' relative difference.
void ExpectMatch(const ScatterTableSet& a, const ScatterTableSet& b, const std::vector<double>& outsideShare,
                 const char* what) {
  int compared = 0;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const int polarNode = number / 100 - 1;
    if (outsideShare[static_cast<std::size_t>(polarNode)] >= 0.01) continue;
    ++compared;
    const TableDifference d = CompareTables(TableAt(a, position), TableAt(b, position), number);
    EXPECT_LT(d.thetaDistance, 0.005) << what << " table " << number;
    EXPECT_LT(std::fabs(d.scalarA / d.scalarB - 1), 0.01) << what << " table " << number;
  }
  EXPECT_GT(compared, 0) << what << ": no node within the band";
}

TEST(SurfaceImport, AMeasurementScaledToAnotherWavelengthIsTheSurfacesSetThere) {
  TempDir dir;
  // A correlation length short enough that little of the PSD lies below
  // the band the half-degree grid measures, and at 0.4 um the widest node
  // reaches beyond it while normal incidence stays within: 40 degrees'
  // incidence measures up to (sin 85 + sin 40) / 0.6328 = 2.55 cycles/um,
  // beyond the 2.5 normal incidence needs at 0.4 um, short of the 3.36 of
  // 20 degrees. sigma = sqrt(2 pi A / (B^2 (C - 2))) = 1 nm.
  const Surface surface{6.72e-6, 6.5, 3};
  const std::vector<std::string> files = Measure(dir, surface, "0,20,40", "0.5");
  struct Case {
    const char* wavelength;
    const char* index;  // aluminium there
  };
  for (const Case c : {Case{"1.064", "1.04,10.4"}, Case{"0.4", "0.49,4.86"}}) {
    const std::string scaled = In(dir, std::string("scaled-") + c.wavelength);
    const json doc = ImportJson(Joined({"import", scaled, "--wavelength", "0.6328", "--index", "1.37,7.62",
                                        "--scale-to", c.wavelength, "--index-at-scale", c.index},
                                       files));
    ASSERT_FALSE(doc.is_discarded());
    const std::vector<double> shares = doc["surface"]["scaled"]["outside_band_share"].get<std::vector<double>>();
    ASSERT_EQ(shares.size(), 5u);
    const ToolRun closed = RunTool(Joined({"make-tables", In(dir, "closed"), "--wavelength", c.wavelength, "--index",
                                           c.index, "--force"},
                                          surface.Options()));
    ASSERT_EQ(closed.status, 0) << closed.err;
    ExpectMatch(*Load(scaled), *Load(In(dir, "closed")), shares, c.wavelength);
    if (std::string(c.wavelength) == "1.064") {
      // The longer wavelength needs no frequency beyond the band.
      for (const double share : shares) EXPECT_LT(share, 0.01);
      EXPECT_EQ(RunTool({"check", scaled}).status, 0);
      const ToolRun traced = RunTool({"trace", scaled, "--incidence", "12.5,40", "--rays", "100000", "--seed", "5"});
      EXPECT_EQ(traced.status, 0) << traced.out;
    } else {
      // The widest node reaches beyond the band, by the share the report names.
      EXPECT_GT(shares.back(), 0.01);
    }
  }
}

TEST(SurfaceImport, WhatDoesNotGoTogetherIsRefused) {
  TempDir dir;
  const std::string file =
      std::string(TQLN_IMPORT_FIXTURES) + "/harvey-shack/hs_0_0.txt";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--index", "1.37,7.62"}, "--index requires --wavelength"},
      {{"--fit", "k-correlation"}, "give the measurement's --wavelength"},
      {{"--wavelength", "0.6328", "--side", "transmit"}, "describes reflection only"},
      {{"--wavelength", "0.6328", "--scale-to", "1.064", "--report", In(dir, "report")},
       "a set scaled to another wavelength is not the measurement's"},
      {{"--wavelength", "0.6328", "--index", "1.37,7.62", "--reflectance", "0.9"}, "excludes"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(Joined({"import", In(dir, "set"), file}, c.args));
    EXPECT_EQ(run.status, 2) << c.says << "\n" << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(In(dir, "set")) / "ZEV")) << c.says;
  }
}

}  // namespace
}  // namespace tqln::tool::test
