// A sound export of each kind a user brings (glossy, matte, flat, in-plane,
// half-hemisphere, calibrated detector units), as the committed hand-made
// files write it, imports with exit 0 and a trusted verdict; the same file
// with the mistake its kind is prone to applied here is refused, the cause
// named and nothing written. The files are a few KB each, imported without
// tracing.
#include <gtest/gtest.h>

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

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;
namespace fs = std::filesystem;

const double kPi = std::acos(-1.0);

std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A row's numbers and its index among the data rows.
using RowEdit = std::function<void(std::vector<double>&, int)>;

// Each data row (a line that starts with a number) of a file whose fields
// `separator` parts passed through `edit`; headers, keywords and comments
// kept as they are.
std::string EditRows(const std::string& text, char separator, const RowEdit& edit) {
  std::istringstream in(text);
  std::string line, out;
  int index = 0;
  while (std::getline(in, line)) {
    const bool row = !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-');
    if (row) {
      std::vector<double> fields;
      std::istringstream fieldsIn(line);
      for (std::string f; std::getline(fieldsIn, f, separator);) fields.push_back(std::stod(f));
      edit(fields, index++);
      line.clear();
      for (const double f : fields) {
        if (!line.empty()) line.push_back(separator);
        line += fmt::format("{:.10g}", f);
      }
    }
    out += line + "\n";
  }
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Case {
  const char* what;
  const char* fixture;
  std::function<std::string(const std::string&)> mistake;  // the file's text as the mistake leaves it
  const char* cause;                                         // named in the refusal
};

TEST(ImportExportKinds, EachSoundKindIsTrustedAndItsMistakeRefusedWithTheCause) {
  const double degree = kPi / 180;
  const Case cases[] = {
      // Glossy, its angles under the incident/measure names: phi_i given
      // toward the detector; the scatter angles in radians in degree columns.
      {"glossy, phi_i toward the detector", "verdict/glossy_incident_measure.csv",
       [](const std::string& t) { return EditRows(t, ',', [](std::vector<double>& r, int) { r[1] = 180; }); },
       "toward phi_i rather than phi_i + 180; the file seems to give phi_i toward the detector: give "
       "--azimuth-convention detector"},
      {"glossy, scatter angles in radians", "verdict/glossy_incident_measure.csv",
       [=](const std::string& t) {
         return EditRows(t, ',', [=](std::vector<double>& r, int) {
           r[2] *= degree;
           r[3] *= degree;
         });
       },
       "units: the column \"Measure_angle\" states no unit and is taken as degrees, but every theta_s lies within "
       "pi/2 (the largest 1.379) while the incidence is 10 degrees: radians read as degrees; give --angles rad"},
      // Matte, below metadata lines: BRDF times cos theta_s given as BRDF.
      {"matte, BRDF times cos theta_s", "verdict/matte_metadata.csv",
       [=](const std::string& t) {
         return EditRows(t, ',', [=](std::vector<double>& r, int) { r[4] *= std::cos(r[2] * degree); });
       },
       "the values fall as cos theta_s toward grazing"},
      // Flat: a diffuse standard's reflectance factor given as its BRDF.
      {"flat, a reflectance factor", "verdict/flat_lambertian.txt",
       [](const std::string& t) { return EditRows(t, ' ', [](std::vector<double>& r, int) { r[2] *= kPi; }); },
       "give --value reflectance-factor"},
      // In-plane, theta_s signed the other way round.
      {"in-plane, signed the other way", "readers/inplane_signed.csv",
       [](const std::string& t) { return EditRows(t, ',', [](std::vector<double>& r, int) { r[1] = -r[1]; }); },
       "the file signs its angles the other way: give --azimuth-convention detector"},
      // One mirror half, in radians: one sample far from the peak 5000
      // times its own value.
      {"half-hemisphere, a lone sample", "verdict/astm_half_hemisphere.txt",
       [](const std::string& t) {
         return EditRows(t, ',', [](std::vector<double>& r, int i) {
           if (i == 300) r[4] *= 5000;
         });
       },
       "a sample stands over 1000 times the largest of its 4 nearest samples"},
      // Detector readings, calibrated by a front integral 20 times too large.
      {"calibrated detector units, a calibration 20 times over", "readers/goniometer_calibrated_ua.txt",
       [](const std::string& t) { return Replaced(t, "#front_integral 0.0625", "#front_integral 1.25"); },
       "more than a passive surface scatters (at most 1.1)"},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sound = Fixture(c.fixture);
    const fs::path soundSet = dir.path() / fmt::format("sound{}", n);
    const auto imported = RunTool({"import", soundSet.string(), sound, "--rays", "0"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("  verdict: trusted\n"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.out.find("doubtful"), std::string::npos) << imported.out;

    const fs::path wrong = dir.path() / fmt::format("wrong{}{}", n, fs::path(c.fixture).extension().string());
    std::ofstream(wrong, std::ios::binary) << c.mistake(ReadFile(sound));
    const fs::path wrongSet = dir.path() / fmt::format("wrong{}", n++);
    const auto refused = RunTool({"import", wrongSet.string(), wrong.string(), "--rays", "0"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the measurement is doubtful, and nothing was written:"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(c.cause), std::string::npos) << c.cause << "\n" << refused.err;
    EXPECT_FALSE(fs::exists(wrongSet / "ZEV"));
  }
}

}  // namespace
}  // namespace tqln::tool::test
