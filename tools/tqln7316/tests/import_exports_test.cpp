// The readers on files as instruments and spreadsheets write them: an ASTM
// export with a VARS line one name short and three wavelength channels,
// calibrated detector readings, spreadsheet CSV in its local forms, in-plane
// data; and the inputs that must be refused, each beside a sound twin that
// reads: units that contradict each other or the data, measurements merged,
// conflicting repeats. Every read also leaves a record of what it took.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/tqln7316/import/IncidenceGroups.h"
#include "tools/tqln7316/import/ReadMeasurement.h"
#include "tools/tqln7316/tests/ReaderFiles.h"

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

const double kDeg = std::acos(-1.0) / 180;

std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/readers/" + name; }

std::string Refusal(const std::string& name, const ReadOptions& options = {}) {
  try {
    ReadMeasurement(Fixture(name), "auto", options);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

const ColumnRecord* Column(const ReadRecord& r, const std::string& name) {
  for (const ColumnRecord& c : r.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// A goniometer file's data lines: a detector reading of 5 at theta_s 0, 30
// and 60, phi_s every 90 degrees.
std::string ReadingsGrid() {
  std::string grid;
  for (int t = 0; t <= 60; t += 30) {
    for (int p = 0; p < 360; p += 90) grid += std::to_string(t) + " " + std::to_string(p) + " 5\n";
  }
  return grid;
}

// The samples of two reads are the same numbers at the same places.
void ExpectSameSamples(const MeasurementRead& a, const MeasurementRead& b) {
  ASSERT_EQ(a.incidences.size(), b.incidences.size());
  for (std::size_t i = 0; i < a.incidences.size(); ++i) {
    const MeasuredIncidence &x = a.incidences[i], &y = b.incidences[i];
    EXPECT_EQ(x.thetaI, y.thetaI);
    EXPECT_EQ(x.phiI, y.phiI);
    ASSERT_EQ(x.samples.size(), y.samples.size());
    for (std::size_t k = 0; k < x.samples.size(); ++k) {
      EXPECT_EQ(x.samples[k].thetaS, y.samples[k].thetaS);
      EXPECT_EQ(x.samples[k].phiS, y.samples[k].phiS);
      EXPECT_EQ(x.samples[k].bsdf, y.samples[k].bsdf);
    }
  }
}

TEST(AstmExport, VarsOneShortIsReadPerWavelengthWithItsIncidencesOnTheNodes) {
  ReadOptions options;
  options.valueColumn = "525nm";
  const MeasurementRead read = ReadMeasurement(Fixture("astm_three_wavelengths.txt"), "auto", options);
  // 0.349065850398866 rad is 20.000000000000007 degrees: on the node.
  ASSERT_EQ(read.incidences.size(), 4u);
  const double incidences[] = {0, 20, 40, 60};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.incidences[i].thetaI, incidences[i]);
    EXPECT_EQ(read.incidences[i].phiI, 0);
    EXPECT_EQ(read.incidences[i].samples.size(), 120u);
    EXPECT_EQ(read.incidences[i].sampleName, "three wavelengths");
  }
  EXPECT_TRUE(Has(read.incidences[1].notes, "taken as the incidence (20, 0): within the incidence tolerance of 1e-06"));
  // The first row: theta_s 2 degrees, phi_s 0, the 525nm channel.
  const ScatterSample& first = read.incidences[0].samples[0];
  EXPECT_NEAR(first.thetaS, 2, 1e-12);
  EXPECT_EQ(first.phiS, 0);
  EXPECT_EQ(first.bsdf, 1.45297);
  EXPECT_NEAR(read.incidences[0].samples[1].phiS, 30, 1e-12);
  EXPECT_EQ(first.line, 8);

  const ReadRecord& r = read.record;
  EXPECT_EQ(r.layout, "astm");
  EXPECT_EQ(r.rows, 480);
  EXPECT_EQ(r.valueColumn, "525nm");
  EXPECT_EQ(r.quantity, "brdf");
  EXPECT_EQ(r.quantityFrom, "MEAS_NAME");
  EXPECT_TRUE(Has(r.notes, "VARS names 6 columns but the rows hold 7: the unnamed column after theta_s taken as phi_s"));
  ASSERT_NE(Column(r, "phi_s"), nullptr);
  EXPECT_EQ(Column(r, "phi_s")->role, "phi_s");
  EXPECT_EQ(Column(r, "phi_s")->unit, "rad");
  EXPECT_EQ(Column(r, "phi_s")->unitFrom, "the ASTM layout");
  EXPECT_EQ(Column(r, "630nm")->role, "not used");

  // Each channel a measurement of its own, the same directions.
  const auto each = ReadMeasurementPerValueColumn(Fixture("astm_three_wavelengths.txt"), "auto", {});
  ASSERT_EQ(each.size(), 3u);
  EXPECT_EQ(each[0].record.valueColumn, "465nm");
  EXPECT_EQ(each[2].record.valueColumn, "630nm");
  EXPECT_EQ(each[1].incidences[2].samples[7].bsdf, read.incidences[2].samples[7].bsdf);
  // The channels are 0.8, 1 and 1.2 times one BRDF, written to 6 digits.
  EXPECT_NEAR(each[0].incidences[3].samples[50].bsdf / read.incidences[3].samples[50].bsdf, 0.8, 1e-5);
  EXPECT_NEAR(each[2].incidences[3].samples[50].bsdf / read.incidences[3].samples[50].bsdf, 1.2, 1e-5);

  // Naming the columns reads the same file the same way.
  ReadOptions named;
  named.columns = {"theta_i", "phi_i", "theta_s", "phi_s", "525nm"};
  ExpectSameSamples(ReadMeasurement(Fixture("astm_three_wavelengths.txt"), "auto", named), read);
}

TEST(AstmExport, RefusalsNameTheFix) {
  EXPECT_NE(Refusal("astm_three_wavelengths.txt")
                .find("the file holds 3 value columns (465nm, 525nm, 630nm): choose one with --value-column 525nm"),
            std::string::npos);
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      // Which of the four is unnamed can't be told.
      {"NUM_POINTS 1\nMEAS_NAME BRDF\nVARS theta_i,theta_s,465nm\n0,0,0.1,1\n",
       "a.txt:4: VARS names 3 columns but the rows hold 4, and which one is unnamed can't be told"},
      {"NUM_POINTS 1\nMEAS_NAME BRDF\nVARS theta_i,phi_i,theta_s,phi_s,465nm\n0,0,0.1,0,1,2\n",
       "a.txt:4: VARS names 5 columns but the rows hold 6, and which one is unnamed can't be told"},
      // Without MEAS_NAME a wavelength says nothing of the quantity.
      {"NUM_POINTS 1\nVARS theta_i,phi_i,theta_s,phi_s,465nm\n0,0,0.1,0,1\n",
       "the column \"465nm\" does not say what it holds; add --value"},
  };
  for (const Case& c : cases) {
    const std::string e = RefusalOf("a.txt", c.text);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << "-> " << e;
  }
  // The twins: MEAS_NAME BTDF and a fourth angle named.
  TempDir dir;
  const auto read = ReadText(dir, "a.txt", "NUM_POINTS 1\nMEAS_NAME BTDF\nVARS theta_i,phi_i,theta_s,phi_s,465nm\n0,0,0.2,0,4\n");
  EXPECT_EQ(read.record.quantity, "btdf");
  EXPECT_EQ(read.incidences[0].samples[0].bsdf, 4);
}

TEST(IncidenceTolerance, RoundOffSnapsToTheNodeAndAWiderToleranceJoinsAWanderingIncidence) {
  EXPECT_EQ(SnapToStep(20.000000000000007, 5, 1e-6), 20);
  EXPECT_EQ(SnapToStep(19.9999995, 5, 1e-6), 20);
  EXPECT_EQ(SnapToStep(20.00001, 5, 1e-6), 20.00001);
  EXPECT_EQ(SnapToStep(37.000000000000007, 5, 1e-6), 37.000000000000007);

  const std::string text = "theta_i,phi_i,theta_s,phi_s,brdf\n19.99,0,10,180,1\n20.03,0,20,180,2\n20.01,0.02,30,180,3\n";
  TempDir dir;
  EXPECT_EQ(ReadText(dir, "w.csv", text).incidences.size(), 3u);
  ReadOptions wide;
  wide.incidenceTolerance = 0.05;
  const MeasurementRead read = ReadText(dir, "w.csv", text, wide);
  ASSERT_EQ(read.incidences.size(), 1u);
  EXPECT_EQ(read.incidences[0].thetaI, 20);
  EXPECT_EQ(read.incidences[0].phiI, 0);
  EXPECT_EQ(read.incidences[0].samples.size(), 3u);
  EXPECT_TRUE(Has(read.incidences[0].notes, "rows with theta_i 19.99 to 20.03 and phi_i 0 to 0.02 taken "
                                            "as the incidence (20, 0): within the incidence tolerance of 0.05 degrees"));
  // Off any node the mean of the rows stands for them.
  const MeasurementRead off = ReadText(dir, "o.csv", "theta_i,phi_i,theta_s,phi_s,brdf\n12.01,0,10,180,1\n12.03,0,20,180,2\n", wide);
  ASSERT_EQ(off.incidences.size(), 1u);
  EXPECT_NEAR(off.incidences[0].thetaI, 12.02, 1e-12);
}

TEST(CalibratedGoniometer, RelativeDsfIsScaledToTheStatedFrontIntegral) {
  const MeasurementRead read = ReadMeasurement(Fixture("goniometer_calibrated_ua.txt"), "auto", {});
  ASSERT_EQ(read.incidences.size(), 1u);
  const MeasuredIncidence& m = read.incidences[0];
  ASSERT_EQ(m.samples.size(), 828u);
  // A Lambertian BSDF c read as k c cos theta_s: constant once divided by
  // the cosine. Its integral over the samples' hull in the projected plane,
  // a regular 36-gon of circumradius sin 88 degrees, is c 18 sin(10 deg)
  // sin^2(88 deg); the stated 0.0625 gives c. (The readings are written to 9
  // digits, and the triangulation puts the points on a grid of 2^-28.)
  const double hull = 18 * std::sin(10 * kDeg) * std::pow(std::sin(88 * kDeg), 2);
  const double c = 0.0625 / hull;
  for (const ScatterSample& s : m.samples) ASSERT_NEAR(s.bsdf, c, 1e-8 * c) << "line " << s.line;
  EXPECT_NEAR(read.record.scale, c / (37.5 * 0.02), 1e-8 * read.record.scale);
  EXPECT_EQ(read.record.quantity, "dsf");
  EXPECT_TRUE(Has(read.record.notes, "the values in [uA] are a relative DSF, scaled by"));
  EXPECT_TRUE(Has(read.record.notes, "equals 0.0625, as #front_integral 0.0625 (line 7) states"));

  // The two-number form: the incident reading and the front integral.
  const std::string head = "#format: theta phi [uA]\n#intheta 0\n#inphi 0\n";
  const std::string grid = ReadingsGrid();
  TempDir dir;
  const MeasurementRead pair = ReadText(dir, "g.txt", head + "#incident_and_front_integral 200 10\n" + grid);
  const MeasurementRead one = ReadText(dir, "h.txt", head + "#integrated_value 0.05\n" + grid);
  EXPECT_NEAR(pair.record.scale, one.record.scale, 1e-15);
  // Without a calibration, and with one that spans no area, refused.
  EXPECT_NE(RefusalOf("g.txt", head + grid).find("g.txt:1: #format names the raw detector quantity [uA]: such data is "
                                                  "not calibrated"),
            std::string::npos);
  EXPECT_NE(RefusalOf("g.txt", head + "#front_integral 0.05\n0 0 1\n10 0 1\n20 0 1\n")
                .find("g.txt:4: the samples on the front side span no area to integrate"),
            std::string::npos);
  EXPECT_NE(RefusalOf("g.txt", head + "#front_integral -1\n" + grid).find("g.txt:4: #front_integral must give a positive"),
            std::string::npos);
}

// The calibration lines in the forms instruments write: theta, phi and the
// integral on one line beside #front_integral on the line before is read,
// the most specific winning and said; one naming another incidence is
// left out, said, and refused when nothing else calibrates.
TEST(CalibratedGoniometer, EveryFormOfTheCalibrationLineIsReadAndTheMostSpecificWins) {
  const std::string head = "#format: theta phi [uA]\n#intheta 26.8421\n#inphi 0\n";
  const std::string grid = ReadingsGrid();
  TempDir dir;
  const MeasurementRead alone = ReadText(dir, "a.txt", head + "#front_integral 0.0263\n" + grid);
  const MeasurementRead both =
      ReadText(dir, "b.txt", head + "#front_integral 0.0263\n#incident_and_front_integral 26.8421 0 0.0263\n" + grid);
  EXPECT_NEAR(both.record.scale, alone.record.scale, 1e-12 * alone.record.scale);
  EXPECT_TRUE(Has(both.record.notes, "calibrated by #incident_and_front_integral 26.8421 0 0.0263 (line 5), the most "
                                     "specific of the file's 2 calibration lines; #front_integral 0.0263 (line 4) gives "
                                     "0.0263 too"))
      << both.record.notes.at(0);
  const MeasurementRead other =
      ReadText(dir, "c.txt", head + "#front_integral 0.0263\n#incident_and_front_integral 10 0 0.05\n" + grid);
  EXPECT_NEAR(other.record.scale, alone.record.scale, 1e-12 * alone.record.scale);
  EXPECT_TRUE(Has(other.record.notes, "#incident_and_front_integral 10 0 0.05 (line 5) names the incidence (10, 0), not "
                                      "this file's (26.8421, 0): not used"));
  EXPECT_NE(RefusalOf("d.txt", head + "#incident_and_front_integral 10 0 0.05\n" + grid)
                .find("names the incidence (10, 0), not this file's (26.8421, 0), and no other line states the "
                      "calibration: correct the line, or add #front_integral F"),
            std::string::npos);
}

// Column files as exports write them: metadata lines above the header
// (found and said, or skipped by count), angle names of other vocabularies,
// and a file of one incidence that names none, given by --incidence. Each
// reads as the plain file does.
TEST(SpreadsheetCsv, MetadataAboveTheHeaderOtherNamesAndAGivenIncidenceReadAsThePlainFile) {
  const std::string rows = "20,0,10,180,0.5\n20,0,30,180,0.25\n20,0,50,90,0.125\n";
  TempDir dir;
  const MeasurementRead plain = ReadText(dir, "p.csv", "theta_i,phi_i,theta_s,phi_s,brdf\n" + rows);
  const std::string metadata = "Instrument: goniometer 3\nOperator: A. N. Other\nSample: matte paint\n";
  const MeasurementRead found = ReadText(dir, "m.csv", metadata + "theta_i,phi_i,theta_s,phi_s,brdf\n" + rows);
  ExpectSameSamples(found, plain);
  EXPECT_TRUE(Has(found.record.notes, "3 lines, 1 to 3 above the header skipped as metadata, the first \"Instrument: "
                                      "goniometer 3\" (--skip-rows 0 reads the first line as the header)"))
      << (found.record.notes.empty() ? "" : found.record.notes[0]);
  ReadOptions skip;
  skip.skipRows = 3;
  const MeasurementRead counted = ReadText(dir, "m.csv", metadata + "theta_i,phi_i,theta_s,phi_s,brdf\n" + rows, skip);
  ExpectSameSamples(counted, plain);
  EXPECT_TRUE(Has(counted.record.notes, "lines 1 to 3 skipped above the header (--skip-rows 3)"));
  for (const char* header : {"Incident_angle,Incident_azimuth,Measure_angle,Measure_azimuth,BRDF",
                             "AOI (deg),phi_in (deg),theta_out (deg),phi_out (deg),BRDF [1/sr]",
                             "Incident angle [deg],Incidence azimuth [deg],Scatter angle [deg],Scatter azimuth [deg],brdf",
                             "in,phi_i,out,phi_s,brdf"}) {
    const MeasurementRead named = ReadText(dir, "n.csv", std::string(header) + "\n" + rows);
    ExpectSameSamples(named, plain);
  }
  // One incidence, no theta_i or phi_i column: --incidence gives it; without
  // it the advice is --incidence, not a column the file lacks.
  std::string scatter = "theta_s,phi_s,brdf\n";
  for (const char* row : {"10,180,0.5\n", "30,180,0.25\n", "50,90,0.125\n"}) scatter += row;
  ReadOptions given;
  given.incidence = std::make_pair(20.0, 0.0);
  ExpectSameSamples(ReadText(dir, "s.csv", scatter, given), plain);
  const std::string refused = RefusalOf("s.csv", scatter);
  EXPECT_NE(refused.find("a file of one incidence gives it with --incidence THETA,PHI"), std::string::npos) << refused;
  EXPECT_NE(RefusalOf("p.csv", "theta_i,phi_i,theta_s,phi_s,brdf\n" + rows, given)
                .find("--incidence is for a file without theta_i and phi_i columns"),
            std::string::npos);
}

TEST(SpreadsheetCsv, ByteOrderMarkSemicolonsDecimalCommasAndUnitsReadAsTheCleanFile) {
  const MeasurementRead clean = ReadMeasurement(Fixture("spreadsheet_clean.csv"), "auto", {});
  ASSERT_EQ(clean.incidences.size(), 2u);
  EXPECT_EQ(clean.incidences[1].samples.size(), 96u);
  for (const char* other : {"spreadsheet_bom_units.csv", "spreadsheet_semicolon.csv"}) {
    SCOPED_TRACE(other);
    ExpectSameSamples(ReadMeasurement(Fixture(other), "auto", {}), clean);
  }
  const ReadRecord bom = ReadMeasurement(Fixture("spreadsheet_bom_units.csv"), "auto", {}).record;
  EXPECT_EQ(bom.format, "comma separated, a UTF-8 byte-order mark dropped");
  EXPECT_EQ(Column(bom, "theta_i [deg]")->unitFrom, "the header");
  EXPECT_EQ(Column(bom, "BRDF [1/sr]")->unit, "1/sr");
  const ReadRecord semicolon = ReadMeasurement(Fixture("spreadsheet_semicolon.csv"), "auto", {}).record;
  EXPECT_EQ(semicolon.format, "semicolon separated, decimal commas read");
  EXPECT_EQ(Column(semicolon, "theta_s")->unitFrom, "the units row");
  EXPECT_TRUE(Has(semicolon.notes, "line 2 gives the columns' units"));
  // With no stated unit the record says the degrees are assumed.
  EXPECT_EQ(Column(clean.record, "theta_s")->unitFrom, "assumed");
  EXPECT_TRUE(Has(DescribeRead(bom), "column \"theta_i [deg]\": theta_i, deg (the header)"));
}

TEST(SpreadsheetCsv, UnitsInTheHeaderConvert) {
  struct Case {
    std::string header;
    ReadOptions options;
    double thetaS, bsdf;
  };
  ReadOptions rad;
  rad.angles = "rad";
  ReadOptions rf;
  rf.value = "reflectance-factor";
  const Case cases[] = {
      {"theta_i (rad),phi_i (rad),theta_s (rad),phi_s (rad),BRDF", {}, 0.5 / kDeg, 2},
      {"theta_i [rad],phi_i [rad],theta_s [rad],phi_s [rad],BRDF", rad, 0.5 / kDeg, 2},
      {"theta_i [deg],phi_i [deg],theta_s [deg],phi_s [deg],BRDF [%]", {}, 0.5, 0.02},
      {"theta_i [deg],phi_i [deg],theta_s [deg],phi_s [deg],rho [%]", rf, 0.5, 0.02 / std::acos(-1.0)},
      {"theta_i [deg],phi_i [deg],theta_s [deg],phi_s [deg],BRDF*cos(theta_s)", {}, 0.5, 2 / std::cos(0.5 * kDeg)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    // theta_i 0 and a theta_s of 0.5 beside 2: one row, one sample.
    const auto read = ReadText(dir, "u.csv", c.header + "\n0,0,0.5,0,2\n0,0,0.5,90,2\n", c.options);
    ASSERT_EQ(read.incidences[0].samples.size(), 2u);
    EXPECT_NEAR(read.incidences[0].samples[0].thetaS, c.thetaS, 1e-12);
    EXPECT_NEAR(read.incidences[0].samples[0].bsdf, c.bsdf, 1e-12);
  }
}

TEST(SpreadsheetCsv, InPlaneSignedThetaWithoutAzimuths) {
  const MeasurementRead read = ReadMeasurement(Fixture("inplane_signed.csv"), "auto", {});
  ASSERT_EQ(read.incidences.size(), 1u);
  const MeasuredIncidence& m = read.incidences[0];
  EXPECT_EQ(m.thetaI, 20);
  EXPECT_EQ(m.phiI, 0);
  ASSERT_EQ(m.samples.size(), 17u);
  // -80 degrees: across the normal, at azimuth 180.
  EXPECT_EQ(m.samples[0].thetaS, 80);
  EXPECT_EQ(m.samples[0].phiS, 180);
  EXPECT_EQ(m.samples[16].thetaS, 80);
  EXPECT_EQ(m.samples[16].phiS, 0);
  EXPECT_TRUE(Has(read.record.notes, "no azimuth columns: in-plane data"));
  // Three names for --columns say the same.
  ReadOptions named;
  named.columns = {"theta_i", "theta_s", "BRDF"};
  const MeasurementRead again = ReadMeasurement(Fixture("inplane_signed.csv"), "auto", named);
  ExpectSameSamples(again, read);
  EXPECT_TRUE(Has(again.record.notes, "no azimuth columns: in-plane data"));
}

// Each input that must be refused, and its sound twin.
TEST(Refusals, UnitsThatContradictEachOtherOrTheData) {
  ReadOptions deg, rad;
  deg.angles = "deg";
  rad.angles = "rad";
  struct Case {
    std::string text;
    ReadOptions options;
    const char* message;
  };
  // (Radians read as degrees are the verdict's: VerdictUnits.)
  const std::string small = "theta_i,phi_i,theta_s,phi_s,brdf\n0.17,0,0.1,3.1,1\n0.17,0,1.4,3.1,1\n";
  const Case cases[] = {
      {"theta_i [rad],phi_i [rad],theta_s [rad],phi_s [rad],brdf\n0.1,0,0.2,3,1\n", deg,
       "the header gives the column \"theta_i [rad]\" in rad, but --angles deg was given: leave out --angles"},
      {"theta_i [deg],phi_i,theta_s,phi_s,brdf\nrad,rad,rad,rad,1/sr\n10,0,20,180,1\n", {},
       "u.csv:2: the units row gives \"rad\" for the column \"theta_i [deg]\", whose name says [deg]"},
      {"theta_i,phi_i,theta_s,phi_s,signal [uA]\n0,0,10,0,1\n", {},
       "the value column \"signal [uA]\" is in uA, which is no unit of a BSDF (1/sr) or a share (%)"},
  };
  for (const Case& c : cases) {
    const std::string e = RefusalOf("u.csv", c.text, c.options);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << "-> " << e;
  }
  // The twins that read: the header's radians without --angles, the units
  // row's with it matching, the small angles as degrees or said to be radians.
  TempDir dir;
  EXPECT_NEAR(ReadText(dir, "u.csv", cases[0].text).incidences[0].thetaI, 0.1 / kDeg, 1e-12);
  EXPECT_EQ(RefusalOf("u.csv", "theta_i,phi_i,theta_s,phi_s,brdf\nrad,rad,rad,rad,1/sr\n0.1,0,0.2,3,1\n", rad), "");
  EXPECT_EQ(ReadText(dir, "u.csv", small).incidences[0].thetaI, 0.17);
  EXPECT_EQ(ReadText(dir, "u.csv", small, deg).incidences[0].thetaI, 0.17);
  EXPECT_NEAR(ReadText(dir, "u.csv", small, rad).incidences[0].thetaI, 0.17 / kDeg, 1e-12);
}

TEST(Refusals, MeasurementsMergedAndConflictingRepeats) {
  const std::string merged =
      "theta_i,phi_i,theta_s,phi_s,brdf,pol\n10,0,10,180,5,s\n10,0,20,180,1,s\n10,0,10,180,4,p\n10,0,20,180,0.9,p\n";
  std::string e = RefusalOf("m.csv", merged);
  EXPECT_NE(e.find("m.csv: the column \"pol\" (s and p) splits the rows into measurements at the same angles (lines 2 "
                   "and 4): several measurements are merged; keep one with --select \"pol=s\""),
            std::string::npos)
      << e;
  ReadOptions select;
  select.select = {"pol=p"};
  TempDir dir;
  const MeasurementRead p = ReadText(dir, "m.csv", merged, select);
  ASSERT_EQ(p.incidences[0].samples.size(), 2u);
  EXPECT_EQ(p.incidences[0].samples[0].bsdf, 4);
  EXPECT_EQ(p.record.rowsLeftOut, 2);
  EXPECT_TRUE(Has(DescribeRead(p.record), "selected: pol=p; 2 of 4 rows left out"));

  // Repeats without a column that tells them apart: within 5 % one reading
  // (averaged, noted), beyond it refused with how many and how far apart.
  const std::string repeats = "theta_i,phi_i,theta_s,phi_s,brdf\n10,0,10,180,5\n10,0,20,180,1\n10,0,30,180,0.5\n"
                              "10,0,10,180,5.2\n10,0,20,180,2.5\n10,0,30,180,0.75\n";
  e = RefusalOf("r.csv", repeats);
  EXPECT_NE(e.find("r.csv: 2 directions are measured more than once with values up to 2.5 times apart (lines 3 and "
                   "6): if the file holds several measurements, keep one with --select; to average repeated "
                   "readings, add --average-duplicates"),
            std::string::npos)
      << e;
  ReadOptions average;
  average.averageDuplicates = true;
  const MeasurementRead a = ReadText(dir, "r.csv", repeats, average);
  const MeasuredIncidence& m = a.incidences[0];
  ASSERT_EQ(m.samples.size(), 3u);
  EXPECT_EQ(m.samples[0].bsdf, (5 + 5.2) / 2);
  EXPECT_EQ(m.samples[1].bsdf, (1 + 2.5) / 2);
  EXPECT_EQ(m.samples[1].line, 3);
  EXPECT_EQ(m.skipped.at("averaged into a row at the same angles"), 3);
  EXPECT_EQ(m.rows, 6);
  EXPECT_TRUE(Has(a.record.notes, "3 directions measured more than once: their values averaged (1 within 5 %, 2 up to "
                                  "2.5 times apart, by --average-duplicates)"));
  // Repeats that agree need no option.
  const MeasurementRead agree = ReadText(dir, "r.csv", "theta_i,phi_i,theta_s,phi_s,brdf\n10,0,10,180,5\n10,0,10,180,5.1\n");
  EXPECT_EQ(agree.incidences[0].samples.size(), 1u);
}

}  // namespace
}  // namespace tqln::tool::test
