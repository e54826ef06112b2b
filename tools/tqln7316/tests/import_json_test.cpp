// What import says of the measurement it read and how far to trust it,
// through the command: the samples of each incidence in a table, the TIS of
// both bridgings and the warning when a coarse grid does not resolve the
// lobe (its fine twin draws none), a degenerate fit named with the light it
// fills, and all of it as one JSON document alone on the standard output,
// the text then in the report's report.txt; no progress on a pipe.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using nlohmann::json;
using tqln::test::TempDir;

// A glossy lobe about 2.6 degrees wide at 20 degrees' incidence, measured on
// a grid of THETA x PHI degrees.
std::string NarrowLobe(const TempDir& dir, const std::string& name, const char* thetaStep, const char* phiStep) {
  const std::string folder = (dir.path() / name).string();
  const auto made = RunTool({"make-measurement", folder, "--model", "harvey-shack", "--b0", "20", "--l", "0.026", "--s",
                             "-2.5", "--incidence", "20", "--theta-step", thetaStep, "--phi-step", phiStep});
  EXPECT_EQ(made.status, 0) << made.err;
  return folder + "/measurement_20_0.txt";
}

// A pure power law at normal incidence under a 3-degree hole: the fit's
// shoulder slides into the core.
std::string PowerLaw(const TempDir& dir) {
  MeasuredIncidence m;
  for (double t = 3; t <= 85; t += 1) {
    for (double p = 0; p < 360; p += 10) {
      const double rho = std::sin(t * std::acos(-1.0) / 180);
      m.samples.push_back({t, p, 0.01 / (rho * rho), 0});
    }
  }
  const std::string path = (dir.path() / "power_law_0_0.txt").string();
  std::string reason;
  EXPECT_TRUE(WriteGoniometerFile(m, false, {}, path, reason)) << reason;
  return path;
}

// Every key of the document, at every depth, in snake_case.
void ExpectSnakeCase(const json& j, const std::string& where) {
  static const std::regex snake("[a-z][a-z0-9_]*");
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      EXPECT_TRUE(std::regex_match(key, snake)) << where << "." << key;
      ExpectSnakeCase(value, where + "." + key);
    }
  } else if (j.is_array()) {
    for (const auto& value : j) ExpectSnakeCase(value, where + "[]");
  }
}

const json& IncidenceAt(const json& doc, double thetaI) {
  for (const json& i : doc["incidences"]) {
    if (i["theta_i"] == thetaI) return i;
  }
  ADD_FAILURE() << "no incidence at " << thetaI;
  static const json none;
  return none;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImportTrust, ACoarseGridAndADegenerateFitAreSaidInTheReportsTextAndTheJson) {
  TempDir dir;
  const std::string coarse = NarrowLobe(dir, "coarse", "1", "10");
  const std::string power = PowerLaw(dir);
  const std::string report = (dir.path() / "report").string();
  // Two surfaces of TIS 3.5-fold apart, the power law's fit degenerate
  // where it supplies most of the light: doubtful, written all the same.
  const auto run = RunTool({"import", (dir.path() / "t").string(), coarse, power, "--rays", "2000", "--threads", "2",
                            "--report", report, "--json", "--accept-doubtful"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = Slurp(report + "/report.txt");
  for (const char* said : {"read as goniometer (detected; blank separated)", "Samples per incidence:",
                           "bridging: TIS", "warning: the sampling does not resolve the lobe (the samples step 1 degrees in "
                           "theta_s and 3.42 across at the peak",
                           "more than 5 %); take the scalar as uncertain by that much",
                           "verdict: doubtful, written with --accept-doubtful", "    fit: the fit is degenerate (",
                           "far inside the nearest sample"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
  }
  // One line an incidence: the power law's 83 rows of 36 azimuths, all used.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n +0 +0 +2,988 +2,988 +0 +0 +0  -\n)"))) << text;
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress bar on a pipe";

  const json j = json::parse(run.out);  // throws on any text beside the document
  EXPECT_EQ(j["tool"], "tqln7316");
  EXPECT_EQ(j["command"], "import");
  EXPECT_FALSE(j["version"].get<std::string>().empty());
  ExpectSnakeCase(j, "");
  ASSERT_EQ(j["files"].size(), 2u);
  EXPECT_EQ(j["files"][0]["layout"], "goniometer");
  EXPECT_EQ(j["files"][0]["layout_from"], "detected");
  EXPECT_EQ(j["files"][0]["columns"][0]["role"], "theta_s");
  ASSERT_EQ(j["incidences"].size(), 2u);
  const json& lobe = IncidenceAt(j, 20);
  EXPECT_EQ(lobe["samples"]["read"], lobe["samples"]["used"].get<long long>() + lobe["samples"]["skipped"].get<long long>());
  const double measured = lobe["tis"]["measured"], linear = lobe["tis"]["linear_bridging"], log = lobe["tis"]["log_bridging"];
  EXPECT_GT(std::fabs(linear - log), 0.05 * measured);
  EXPECT_NEAR(lobe["tis"]["tables"].get<double>(), measured, 1e-3 * measured);
  EXPECT_EQ(lobe["sampling_at_peak"]["theta_step_deg"], 1.0);
  EXPECT_FALSE(lobe["fit"]["degenerate"].get<bool>());
  ASSERT_EQ(lobe["warnings"].size(), 1u);
  EXPECT_GT(lobe["traced"]["calls"], 0);
  const json& degenerate = IncidenceAt(j, 0);
  EXPECT_TRUE(degenerate["fit"]["degenerate"].get<bool>());
  EXPECT_FALSE(degenerate["fit"]["degenerate_reasons"].empty());
  EXPECT_GT(degenerate["fit"]["fit_share"].get<double>(), 0);
  // Every incidence's warnings at the top, with where each applies.
  ASSERT_EQ(j["warnings"].size(), lobe["warnings"].size() + degenerate["warnings"].size());
  EXPECT_EQ(j["warnings"][0]["warning"], j["incidences"][0]["warnings"][0]);
  EXPECT_EQ(j["warnings"][0]["theta_i"], j["incidences"][0]["theta_i"]);
  // The set's scalars and the host's scatter fraction, as make-tables gives them.
  ASSERT_EQ(j["nodes"].size(), 35u);
  ASSERT_EQ(j["scalars"].size(), 35u);
  for (std::size_t i = 0; i < 35; ++i) EXPECT_EQ(j["scalars"][i], j["nodes"][i]["tis"]) << i;
  EXPECT_EQ(j["host_scatter_fraction"], j["scalars"][0]);
  // The verdict: each incidence's reasons by check, with their figures, and
  // the summary.
  EXPECT_EQ(j["verdict"], json({{"trusted", 0}, {"doubtful", 2}, {"accepted", true}, {"written", true}}));
  EXPECT_FALSE(lobe["verdict"]["trusted"].get<bool>());
  ASSERT_EQ(lobe["verdict"]["reasons"].size(), 1u);
  EXPECT_EQ(lobe["verdict"]["reasons"][0]["check"], "energy");
  EXPECT_NEAR(lobe["verdict"]["reasons"][0]["figures"]["ratio"].get<double>(), 0.288, 1e-3);
  const json& doubts = degenerate["verdict"]["reasons"];
  ASSERT_EQ(doubts.size(), 2u);
  EXPECT_EQ(doubts[0]["check"], "energy");
  EXPECT_EQ(doubts[1]["check"], "fit");
  EXPECT_EQ(doubts[1]["action"], "measure where it fills (near the specular beam, beyond the measured range), or give "
                                 "--fit abg");
  EXPECT_EQ(j["outputs"]["tables"], (dir.path() / "t" / "ZEV").string());
  EXPECT_EQ(j["outputs"]["report"], report);
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_TRUE(j["passed"].get<bool>());
}

TEST(ImportTrust, AFineGridWarnsOfNothingAndTheReportHoldsTheTextWithOrWithoutJson) {
  TempDir dir;
  const std::string fine = NarrowLobe(dir, "fine", "0.5", "2.5");
  const std::string tables = (dir.path() / "t").string(), report = (dir.path() / "report").string();
  const auto text = RunTool({"import", tables, fine, "--rays", "0", "--report", report});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text as printed, up to where the report is said to be.
  const std::string kept = Slurp(report + "/report.txt");
  EXPECT_EQ(text.out.substr(0, kept.size()), kept);
  EXPECT_EQ(text.out.substr(kept.size()), "Report written to " + report + ".\n");
  const auto run = RunTool({"import", tables, fine, "--rays", "0", "--report", report, "--json", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Slurp(report + "/report.txt"), kept);
  const json j = json::parse(run.out);  // throws on any text beside the document
  EXPECT_EQ(j["command"], "import");
  ASSERT_EQ(j["incidences"].size(), 1u);
  const json& lobe = j["incidences"][0];
  EXPECT_TRUE(lobe["warnings"].empty()) << lobe["warnings"];
  EXPECT_FALSE(j.contains("warnings"));
  const double measured = lobe["tis"]["measured"], linear = lobe["tis"]["linear_bridging"], log = lobe["tis"]["log_bridging"];
  EXPECT_LT(std::fabs(linear - log), 0.05 * measured);
  EXPECT_TRUE(lobe["traced"].is_null());
  EXPECT_EQ(lobe["verdict"], json({{"trusted", true}, {"reasons", json::array()}, {"notes", json::array()}}));
  EXPECT_EQ(j["verdict"], json({{"trusted", 1}, {"doubtful", 0}, {"accepted", false}, {"written", true}}));
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace tqln::tool::test
