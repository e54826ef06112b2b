// What a measurement's energy says of the quantity its values hold: a TIS
// above 1.1 at any incidence, with the readings that would give a plausible
// one named (never the --value given); values that fall as cos theta_s
// toward grazing, fitting the lobe at least twice as well divided by it
// while they miss it as read by over 3 times their noise; and a TIS over 3
// times the nearest incidence's. Each incidence beside others of other
// files, which settle nothing of it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/VerdictEnergy.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

// The verdicts of the incidences, each a function of its TIS.
std::vector<IncidenceVerdict> Judged(const std::vector<IncidenceFunction>& incidences,
                                     const std::vector<ReadRecord>& records = {}) {
  std::vector<IncidenceVerdict> verdicts(incidences.size());
  JudgeEnergy(incidences, records, verdicts);
  return verdicts;
}

std::string Said(const IncidenceVerdict& v) {
  std::string said;
  for (const VerdictReason& r : v.reasons) said += r.Line() + "\n";
  return said;
}

ReadRecord RecordOf(const std::string& file, const std::string& layout, const std::string& quantity,
                    const std::string& from, const std::string& unit = "") {
  ReadRecord r;
  r.file = file;
  r.layout = layout;
  r.quantity = quantity;
  r.quantityFrom = from;
  r.valueColumn = "BRDF";
  r.columns = {{"BRDF", "value", unit, unit.empty() ? "" : "the header"}};
  return r;
}

TEST(VerdictEnergy, ATisAboveTheLimitIsDoubtedAtWhicheverIncidenceItIs) {
  const MeasuredIncidence sound = FlatIncidence(10, 0, "sound.txt"), high = FlatIncidence(20, 0, "high.txt");
  const double over = std::nextafter(kMaxPassiveTis, 2.0);
  // The sound incidence first: a check that stopped at it would pass the
  // second; its own TIS near the other's, so that no jump is named.
  for (const double tis : {0.99, kMaxPassiveTis, over}) {
    const std::vector<IncidenceVerdict> v = Judged({FunctionOf(sound, 0.9), FunctionOf(high, tis)});
    EXPECT_TRUE(v[0].Trusted()) << Said(v[0]);
    EXPECT_EQ(v[1].Trusted(), tis <= kMaxPassiveTis) << tis << ": " << Said(v[1]);
  }
  // Values 15 times a sound file's, as a file in the wrong scale gives them.
  EXPECT_FALSE(Judged({FunctionOf(sound, 0.9), FunctionOf(high, 1.364)})[1].Trusted());
  const std::vector<IncidenceVerdict> v = Judged({FunctionOf(sound, 0.9), FunctionOf(high, over)});
  EXPECT_EQ(Said(v[1]).rfind("energy: TIS 1.1 measured, more than a passive surface scatters (at most 1.1); ", 0), 0u)
      << Said(v[1]);
}

// The readings that give a plausible TIS are each named with the TIS they
// give, the one the values were read as never.
TEST(VerdictEnergy, TheCausesNamedAreTheReadingsThatFitTheFigures) {
  const MeasuredIncidence m = FlatIncidence(20, 90, "m.txt");
  const std::string rf = "a reflectance factor (pi times the BSDF), which gives a TIS of ";
  const std::string percentColumns = "in percent, which gives 0.031: give the value column the unit [%]";
  struct Case {
    const char* what;
    double tis;
    ReadRecord record;
    std::vector<std::string> named, unnamed;
  };
  IncidenceFunction dsf = FunctionOf(m, 3.1);
  dsf.tisTimesCos = 0.8;
  const Case cases[] = {
      {"pi times plausible, read as brdf", 3.1, RecordOf("m.txt", "columns", "brdf", "the column's name"),
       {rf + "0.9868: give --value reflectance-factor", percentColumns}, {"--value dsf"}},
      {"given as a reflectance factor already", 3.1,
       RecordOf("m.txt", "columns", "reflectance-factor", "--value"), {percentColumns}, {"reflectance-factor"}},
      {"in percent already", 3.1, RecordOf("m.txt", "columns", "brdf", "the column's name", "%"), {rf}, {"percent"}},
      {"a goniometer file's percent", 3.1, RecordOf("m.txt", "goniometer", "brdf", "#format"),
       {"in percent, which gives 0.031: divide the values by 100"}, {"unit [%]"}},
      {"too much for any reading", 400, RecordOf("m.txt", "columns", "brdf", "--value", "%"),
       {"the values are in another unit than 1/sr: give them as BSDF in 1/sr"}, {"reflectance", "percent"}},
  };
  for (const Case& c : cases) {
    const std::string said = Said(Judged({FunctionOf(m, c.tis)}, {c.record})[0]);
    for (const std::string& n : c.named) EXPECT_NE(said.find(n), std::string::npos) << c.what << ": " << n << "\n" << said;
    for (const std::string& n : c.unnamed) EXPECT_EQ(said.find(n), std::string::npos) << c.what << ": " << n << "\n" << said;
  }
  // Read as a DSF: as the BSDF it may be, the TIS it would be.
  const std::string said = Said(Judged({dsf}, {RecordOf("m.txt", "columns", "dsf", "--value")})[0]);
  EXPECT_NE(said.find("or a BSDF, not BSDF times cos theta_s, which gives 0.8: give --value bsdf"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("--value dsf"), std::string::npos) << said;
}

// The lobe's fit on the samples as read and divided by cos theta_s, against
// the samples' noise, at the thresholds: twice better, 3 times the noise.
TEST(VerdictEnergy, ValuesThatFallAsTheCosineAreBsdfTimesCosReadAsBsdf) {
  const MeasuredIncidence m = FlatIncidence(10, 0, "cos.csv"), other = FlatIncidence(20, 0, "other.csv");
  auto read = [&](double asRead, double otherwise, double noise, const std::string& quantity = "brdf") {
    IncidenceFunction f = FunctionOf(m, 0.5);
    f.tisOverCos = 0.7;
    f.tisTimesCos = 0.35;
    f.evidence.rmsAsRead = asRead;
    f.evidence.noiseLog = noise;
    (quantity == "dsf" ? f.evidence.rmsTimesCos : f.evidence.rmsOverCos) = otherwise;
    ReadRecord record = RecordOf("cos.csv", "columns", quantity, "the column's name");
    record.valueColumn = "BRDF*cos";
    return Said(Judged({FunctionOf(other, 0.5), f}, {record})[1]);
  };
  // Binary fractions, so that the thresholds' products are exact.
  const double asRead = 0.375, atGain = asRead / kReadingGain, noise = asRead / kReadingNoise;
  EXPECT_EQ(read(asRead, atGain, 0.02), "");
  EXPECT_EQ(read(asRead, std::nextafter(atGain, 0.0), 0.02),
            "energy: the values fall as cos theta_s toward grazing: the lobe fits them to 37.5 % rms as read and to "
            "18.7 % as BSDF times cos theta_s, against their noise of 2.0 %, and the column \"BRDF*cos\" names BSDF "
            "times cos theta_s; so read, the TIS is 0.7, not 0.5; give --value dsf\n");
  EXPECT_EQ(read(asRead, 0.0625, noise), "");
  EXPECT_NE(read(asRead, 0.0625, std::nextafter(noise, 0.0)), "");
  // Not compared (no grazing samples, no fit otherwise): nothing said.
  EXPECT_EQ(read(NAN, 0.0625, 0.02), "");
  EXPECT_EQ(read(asRead, NAN, 0.02), "");
  // Read as a DSF, values that rise as 1 / cos theta_s are a BSDF.
  EXPECT_NE(read(asRead, 0.05, 0.02, "dsf").find("the values rise as 1 / cos theta_s toward grazing: the lobe fits them "
                                                "to 37.5 % rms as read and to 5.0 % as a BSDF, against their noise of "
                                                "2.0 %; so read, the TIS is 0.35, not 0.5; give --value bsdf"),
            std::string::npos)
      << read(asRead, 0.05, 0.02, "dsf");
}

TEST(VerdictEnergy, ATisThatJumpsBetweenNeighbouringIncidencesIsDoubtedOnBoth) {
  const MeasuredIncidence a = FlatIncidence(10, 0, "a.txt"), b = FlatIncidence(20, 0, "b.txt"),
                          c = FlatIncidence(30, 0, "c.txt");
  const double base = 0.0625;  // a power of 2: its products with the ratio are exact
  for (const double ratio : {kTisStep, std::nextafter(kTisStep, 4.0)}) {
    const bool jump = ratio > kTisStep;
    // 10 and 20 degrees apart by the ratio; 30 beside 20 at its level.
    const std::vector<IncidenceVerdict> v =
        Judged({FunctionOf(a, base), FunctionOf(b, base * ratio), FunctionOf(c, base * ratio)});
    EXPECT_EQ(v[0].Trusted(), !jump) << Said(v[0]);
    EXPECT_EQ(v[1].Trusted(), !jump) << Said(v[1]);
    EXPECT_TRUE(v[2].Trusted()) << Said(v[2]);
    // And the same downward.
    const std::vector<IncidenceVerdict> down = Judged({FunctionOf(a, base * ratio), FunctionOf(b, base)});
    EXPECT_EQ(down[0].Trusted(), !jump);
  }
  const std::vector<IncidenceVerdict> v = Judged({FunctionOf(a, 0.05), FunctionOf(b, 15 * 0.05)});
  EXPECT_EQ(Said(v[1]), "energy: the TIS 0.75 is 15 times the 0.05 at the neighbouring incidence (10, 0) of a.txt: a "
                        "surface's scatter fraction changes little from one incidence to the next (less than 3-fold); "
                        "check that every file's values are in one unit and scale\n");
}

}  // namespace
}  // namespace tqln::tool::test
