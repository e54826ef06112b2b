// The measurement readers on their fixtures: what each reads, converts and
// counts, and each refusal with its file, line and reason.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tools/tqln7316/import/ReadAstm.h"
#include "tools/tqln7316/import/ReadColumns.h"
#include "tools/tqln7316/import/ReadGoniometer.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

#ifndef TQLN_IMPORT_FIXTURES
#error "TQLN_IMPORT_FIXTURES must name the fixture folder"
#endif

namespace tqln::tool::test {
namespace {

// The fixtures of the readers have their own subfolder, so the tests pass bare file names.
std::string Fixture(const std::string& name) { return std::string(TQLN_IMPORT_FIXTURES) + "/readers/" + name; }

// Passing "auto" leaves the choice of reader to ReadMeasurementFile, so each test that reads
// through here also checks that its fixture is recognised as the right format.
std::vector<MeasuredIncidence> Read(const std::string& name, ReadOptions options = {}) {
  return ReadMeasurementFile(Fixture(name), "auto", options);
}

// The message of the InputError that reading throws, or "" when it reads.
std::string Refusal(const std::string& name, ReadOptions options = {}) {
  try {
    // The result is dropped, since what matters is whether the read throws. An exception of
    // another type isn't caught here and fails the calling test.
    Read(name, options);
  } catch (const InputError& e) {
    return e.what();
  }
  // An empty string contains none of the expected messages, so a file that reads when it should be
  // refused fails the caller's find() check.
  return "";
}

// Like Refusal, but for text held in memory: it calls ReadColumns directly, without the choice of
// format, and "inline.csv" is the file name the messages then carry.
std::string RefusalOfText(const std::string& text, ReadOptions options = {}) {
  std::istringstream in(text);
  try {
    ReadColumns(in, "inline.csv", options);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(GoniometerReader, ReadsHeaderAndSamplesAndCountsWhatItSkips) {
  const auto read = Read("goniometer_brdf.txt");
  ASSERT_EQ(read.size(), 1u);
  const MeasuredIncidence& m = read[0];
  EXPECT_EQ(m.thetaI, 10);
  EXPECT_EQ(m.phiI, 30);
  EXPECT_EQ(m.sampleName, "reader fixture");
  ASSERT_EQ(m.samples.size(), 3u);
  EXPECT_EQ(m.samples[0].line, 8);
  EXPECT_EQ(m.samples[1].thetaS, 5);
  EXPECT_EQ(m.samples[1].phiS, 210);
  EXPECT_EQ(m.samples[1].bsdf, 2.0);
  EXPECT_EQ(m.samples[2].line, 13);
  // The reason's exact text is the key. at() throws when a reason is missing, so a reworded reason
  // fails the test instead of reading as a count of 0.
  EXPECT_EQ(m.skipped.at("the value is NaN"), 1);
  EXPECT_EQ(m.skipped.at("the value is negative"), 1);
  EXPECT_EQ(m.skipped.at("the value is 0 (below the instrument's floor)"), 1);
  // The total equals the three reasons above, 1 + 1 + 1, so no row was skipped for a fourth
  // reason.
  EXPECT_EQ(m.SkippedCount(), 3);
}

// The same file as in the test above, where the NaN row is counted and passed over; strict turns
// that skip into a refusal.
TEST(GoniometerReader, StrictRefusesNaNWithItsLine) {
  ReadOptions strict;
  strict.strict = true;
  const std::string e = Refusal("goniometer_brdf.txt", strict);
  EXPECT_NE(e.find("goniometer_brdf.txt:10: the value is NaN"), std::string::npos) << e;
}

TEST(GoniometerReader, DsfWithXyzUsesYOverTheCosineAndSignedIncidenceAndUpPhi) {
  const auto read = Read("goniometer_dsf_xyz.txt");
  ASSERT_EQ(read.size(), 1u);
  const MeasuredIncidence& m = read[0];
  // -5 degrees in plane: the source at phi 180, measured from the sample's x
  // axis at 10 degrees.
  EXPECT_EQ(m.thetaI, 5);
  // The source's 180 degrees less the axis's 10 gives 170.
  EXPECT_EQ(m.phiI, 170);
  ASSERT_EQ(m.samples.size(), 2u);
  EXPECT_NEAR(m.samples[0].bsdf, 0.5 / 0.5, 1e-12);  // Y over cos 60
  EXPECT_EQ(m.samples[0].phiS, 90);
  // Dividing by the signed cosine, -0.5, would give a negative value; its magnitude gives 0.25 /
  // 0.5 = 0.5.
  EXPECT_NEAR(m.samples[1].bsdf, 0.25 / 0.5, 1e-12);  // |cos 120| on the back side
  EXPECT_EQ(m.samples[1].phiS, 0);
}

TEST(GoniometerReader, RefusalsNameFileLineAndReason) {
  struct Case {
    const char* file;
    const char* message;
  };
  // A refusal caused by one line carries that line's number; the missing incidence belongs to the
  // file as a whole, so its message has the name alone.
  const Case cases[] = {
      {"goniometer_raw_detector.txt", "goniometer_raw_detector.txt:1: #format names the raw detector quantity [uA]"},
      {"goniometer_no_incidence.txt", "goniometer_no_incidence.txt: no incidence"},
      {"goniometer_bad_line.txt", "goniometer_bad_line.txt:5: expected 3 numbers (theta phi value), got \"2 0 abc\""},
  };
  for (const Case& c : cases) {
    const std::string e = Refusal(c.file);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.file << ": " << e;
  }
  // Both angles and a valid row are present, so the absent #format line is what gets refused.
  std::istringstream noFormat("#intheta 0\n#inphi 0\n1 0 1\n");
  EXPECT_THROW(ReadGoniometer(noFormat, "x", {}), InputError);
  std::istringstream unknownUnit("#format: theta phi W/m2\n#intheta 0\n#inphi 0\n");
  try {
    ReadGoniometer(unknownUnit, "x", {});
    // Reached when nothing was thrown; without it, a reader that accepted the unit would pass the
    // test.
    ADD_FAILURE() << "an unknown quantity was read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("x:1: #format names the unknown quantity \"W/m2\""), std::string::npos) << e.what();
  }
}

TEST(ColumnReader, GroupsIncidencesSelectsAWavelengthAndUnfoldsSignedAngles) {
  ReadOptions options;
  options.select = {"wavelength=0.633"};
  const auto read = Read("columns_two_incidences.csv", options);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].thetaI, 10);
  EXPECT_EQ(read[0].phiI, 0);
  ASSERT_EQ(read[0].samples.size(), 2u);
  EXPECT_EQ(read[0].samples[1].bsdf, 2.5);  // not the 1.064 row
  EXPECT_EQ(read[0].samples[1].line, 5);
  // -10 degrees: the source across the normal, so the specular at phi 0.
  EXPECT_EQ(read[1].thetaI, 10);
  EXPECT_EQ(read[1].phiI, 180);
  ASSERT_EQ(read[1].samples.size(), 1u);
  EXPECT_EQ(read[1].samples[0].bsdf, 4.0);
  // The NaN row is counted under its own incidence, the second one here.
  EXPECT_EQ(read[1].skipped.at("the value is NaN"), 1);

  // Without the selection the wavelengths measure the same direction twice:
  // two measurements merged, refused with the column and its values.
  const std::string e = Refusal("columns_two_incidences.csv");
  EXPECT_NE(e.find("the column \"wavelength\" (0.633 and 1.064) splits the rows into measurements at the same angles "
                   "(lines 5 and 6)"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("--select \"wavelength=0.633\""), std::string::npos) << e;
}

TEST(ColumnReader, PolarisedChannelsGiveTheUnpolarisedMean) {
  const auto read = Read("columns_polarised.tsv");
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].samples.size(), 2u);
  // ((ss + sp) + (ps + pp)) / 2
  EXPECT_NEAR(read[0].samples[0].bsdf, ((1.0 + 0.2) + (0.6 + 0.2)) / 2, 1e-12);
  // Outgoing channels are summed and the two incident polarisations averaged: (0.6 + 0.4) / 2 =
  // 0.5.
  EXPECT_NEAR(read[0].samples[1].bsdf, ((0.5 + 0.1) + (0.3 + 0.1)) / 2, 1e-12);
  // Asserted, not expected, because notes[0] below would be out of range on an empty list.
  ASSERT_FALSE(read[0].notes.empty());
  EXPECT_NE(read[0].notes[0].find("mean of s and p"), std::string::npos);

  ReadOptions p;
  p.polarisation = "p";
  // With one incident polarisation chosen its two channels are summed without halving: 0.8, where
  // the mean of s and p gives 1.0.
  EXPECT_NEAR(Read("columns_polarised.tsv", p)[0].samples[0].bsdf, 0.6 + 0.2, 1e-12);
}

TEST(ColumnReader, OnlyOnePolarisationNeedsTheOption) {
  // A mean needs both polarisations, so a file with one is refused until the caller accepts it by
  // name.
  const std::string e = Refusal("columns_s_only.tsv");
  EXPECT_NE(e.find("only s-polarised channels"), std::string::npos) << e;
  EXPECT_NE(e.find("--polarisation s"), std::string::npos) << e;
  ReadOptions s;
  s.polarisation = "s";
  const auto read = Read("columns_s_only.tsv", s);
  EXPECT_EQ(read[0].samples[0].bsdf, 1.0);
  EXPECT_NE(read[0].notes[0].find("s-polarised incidence only"), std::string::npos);
}

TEST(ColumnReader, NamedColumnsInRadiansAndAReflectanceFactor) {
  ReadOptions options;
  // The order carries the meaning: theta_i, phi_i, theta_s, phi_s, then the value.
  options.columns = {"inc_t", "inc_p", "out_t", "out_p", "rf"};
  options.angles = "rad";
  // A reflectance factor is pi times the BSDF, so the reader divides by pi.
  options.value = "reflectance-factor";
  const auto read = Read("columns_radians.txt", options);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NEAR(read[0].thetaI, 30, 1e-12);
  EXPECT_NEAR(read[0].phiI, 90, 1e-12);
  ASSERT_EQ(read[0].samples.size(), 1u);
  EXPECT_NEAR(read[0].samples[0].thetaS, 30, 1e-12);
  EXPECT_NEAR(read[0].samples[0].phiS, 270, 1e-12);
  EXPECT_NEAR(read[0].samples[0].bsdf, 1.0, 1e-12);  // pi / pi

  // Without --columns the names are unknown.
  const std::string e = Refusal("columns_radians.txt");
  EXPECT_NE(e.find("no column for theta_i among inc_t, inc_p, out_t, out_p, rf"), std::string::npos) << e;
  EXPECT_NE(e.find("--columns"), std::string::npos) << e;
}

TEST(ColumnReader, Refusals) {
  EXPECT_NE(Refusal("columns_short_row.csv").find("columns_short_row.csv:3: 4 fields where the header names 5 columns"),
            std::string::npos);
  struct Case {
    const char* text;
    const char* message;
    ReadOptions options;
  };
  ReadOptions select;
  select.select = {"wavelength=0.5"};
  ReadOptions noValueKind;
  // The columns are found by these names, but "counts" doesn't tell which quantity it is and
  // options.value is left unset.
  noValueKind.columns = {"ti", "pi", "ts", "ps", "counts"};
  ReadOptions strict;
  strict.strict = true;
  const Case cases[] = {
      {"theta_i,phi_i,theta_s,phi_s,brdf\n0,0,x,0,1\n", "inline.csv:2: theta_s (column \"theta_s\") is not a finite number", {}},
      {"theta_i,phi_i,theta_s,phi_s,brdf\n95,0,1,0,1\n", "inline.csv:2: the incidence theta_i = 95 lies on or below", {}},
      {"theta_i,phi_i,theta_s,phi_s,brdf\n0,0,190,0,1\n", "inline.csv:2: theta_s = 190 lies outside 0 to 180", {}},
      {"1,2,3,4,5\n", "inline.csv:1: the first row must name the columns", {}},
      {"theta_i,phi_i,theta_s,phi_s,brdf\n0,0,1,0,1\n", "no column \"wavelength\"", select},
      {"ti,pi,ts,ps,counts\n0,0,1,0,1\n", "does not say what it holds; add --value", noValueKind},
      {"theta_i,phi_i,theta_s,phi_s,brdf\n0,0,1,0,-1\n", "inline.csv:2: the value is negative (refused with --strict)",
       strict},
  };
  for (const Case& c : cases) {
    const std::string e = RefusalOfText(c.text, c.options);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.text << "\n-> " << e;
  }
}

TEST(AstmReader, ReadsKeywordsAndRadianRows) {
  const auto read = Read("astm.txt");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_NEAR(read[0].thetaI, 10, 1e-12);
  EXPECT_EQ(read[0].sampleName, "astm fixture");
  ASSERT_EQ(read[0].samples.size(), 2u);
  EXPECT_NEAR(read[0].samples[0].thetaS, 10, 1e-12);
  EXPECT_NEAR(read[0].samples[0].phiS, 180, 1e-12);
  EXPECT_EQ(read[0].samples[0].bsdf, 12.5);
  // Zero radians converts to exactly 0, so this needs no tolerance, unlike the other angles.
  EXPECT_EQ(read[1].thetaI, 0);
  EXPECT_NEAR(read[1].samples[0].phiS, 90, 1e-12);

  const std::string e = Refusal("astm_count_mismatch.txt");
  // The line reported is the one with the keyword, not the end of the data where the shortage
  // shows.
  EXPECT_NE(e.find("astm_count_mismatch.txt:1: NUM_POINTS says 3 but 2 data rows follow"), std::string::npos) << e;
  // NUM_POINTS agrees with the one row, so a count mismatch can't be the cause of this refusal.
  std::istringstream noVars("NUM_POINTS 1\n0,0,0.1,0,1\n");
  EXPECT_THROW(ReadAstm(noVars, "x", {}), InputError);
}

TEST(MeasurementFile, MissingFileIsNamed) {
  // The read goes through "auto", so a missing file must be reported as such and not as an
  // unrecognised format.
  const std::string e = Refusal("no_such_file.txt");
  EXPECT_NE(e.find("no_such_file.txt: no such file"), std::string::npos) << e;
}

}  // namespace
}  // namespace tqln::tool::test
