// Where a measurement's peak lies against where its incidence puts it: a
// clear peak (more than 10 times the median) within 3 sampling steps of the
// specular direction beyond the nearest sample is where it must be; one
// elsewhere is said where it lies and what puts it there (toward phi_i, at
// the normal, at the incidence's angle in radians, nowhere predicted), in
// the file's own terms. A second peak toward the source is named as a
// retro-reflection when it stands over 3 times above the lobe's wing as far
// out. Each incidence is judged by itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/JudgedIncidences.h"
#include "tools/tqln7316/import/VerdictGeometry.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

const double kRadiansPerDegree = std::acos(-1.0) / 180;

IncidenceVerdict Judged(const MeasuredIncidence& m, MeasuredSide side = MeasuredSide::kReflect, bool turned = false,
                        const ReadRecord* record = nullptr) {
  IncidenceVerdict v;
  JudgeGeometry(m, {}, GeometryContext{side, turned, record}, v);
  return v;
}

std::string Said(const IncidenceVerdict& v) {
  std::string said;
  for (const VerdictReason& r : v.reasons) said += r.Line() + "\n";
  return said;
}

bool Says(const IncidenceVerdict& v, const std::string& part) { return Said(v).find(part) != std::string::npos; }

// A fine-grid incidence at 20 degrees with a peak 100 times the rest.
MeasuredIncidence PeakedAt(double thetaS, double phiS, double contrast = 100, const std::string& file = "fine.txt",
                           double thetaI = 20) {
  MeasuredIncidence m = FineIncidence(thetaI, 0, file);
  AddSampleAt(m, thetaS, phiS, contrast * kFlatBsdf);
  return m;
}

TEST(VerdictGeometry, AClearPeakMustLieWithinThreeStepsOfTheSpecularDirection) {
  const double justOver = std::nextafter(kPeakContrast, HUGE_VAL);
  struct Case {
    const char* what;
    MeasuredIncidence incidence;
    MeasuredSide side;
    const char* reason;  // "" when trusted
  };
  // On the fine grid the specular direction (20, 180) is a sample and its
  // nearest samples lie a row, 1 degree, from theirs: 3 degrees of room.
  std::vector<MeasuredIncidence> few = {FineIncidence(20, 0), FineIncidence(20, 0)};
  few[0].samples.resize(6);
  few[1].samples.resize(7);
  for (MeasuredIncidence& m : few) AddSampleAt(m, 20, 0, 100 * kFlatBsdf);
  const Case cases[] = {
      {"at the specular direction", PeakedAt(20, 180), MeasuredSide::kReflect, ""},
      {"2.9 steps from it", PeakedAt(22.9, 180), MeasuredSide::kReflect, ""},
      {"3.1 steps from it", PeakedAt(23.1, 180), MeasuredSide::kReflect, "where no reading of the incidence (20, 0) puts it"},
      {"toward phi_i, 10 times the median", PeakedAt(20, 0, kPeakContrast), MeasuredSide::kReflect, ""},
      {"toward phi_i, just over 10 times", PeakedAt(20, 0, justOver), MeasuredSide::kReflect,
       "the peak lies at theta_s 20, phi_s 0, toward phi_i rather than phi_i + 180; the file seems to give phi_i toward "
       "the detector: give --azimuth-convention detector to read it so"},
      {"7 samples", few[0], MeasuredSide::kReflect, ""},
      {"8 samples", few[1], MeasuredSide::kReflect, "the peak lies"},
      {"at the normal", PeakedAt(1, 90), MeasuredSide::kReflect,
       "the peak lies at theta_s 1, phi_s 90, at the normal, not at the specular direction theta_s 20: theta_s seems "
       "measured from the specular ray rather than from the surface normal; give theta_s from the surface normal"},
      {"transmitted, straight through", Transmitted(PeakedAt(20, 180)), MeasuredSide::kTransmit, ""},
      {"transmitted, toward phi_i", Transmitted(PeakedAt(20, 0)), MeasuredSide::kTransmit,
       "the peak lies at theta_s 160, phi_s 0, toward phi_i rather than phi_i + 180"},
      {"transmitted, at the normal's far side", Transmitted(PeakedAt(1, 90)), MeasuredSide::kTransmit, "at the normal"},
      {"the other side measured", PeakedAt(20, 0), MeasuredSide::kTransmit, ""},
  };
  for (const Case& c : cases) {
    const IncidenceVerdict v = Judged(c.incidence, c.side);
    if (*c.reason == '\0') {
      EXPECT_TRUE(v.Trusted()) << c.what << ": " << Said(v);
    } else {
      EXPECT_TRUE(Says(v, c.reason)) << c.what << ": " << Said(v);
      EXPECT_EQ(v.reasons.size(), 1u) << c.what << ": " << Said(v);
    }
  }
}

TEST(VerdictGeometry, APeakElsewhereIsSaidInTheFilesTermsWithWhatToDo) {
  // Toward phi_i with the azimuths turned already: the option is wrong.
  EXPECT_TRUE(Says(Judged(PeakedAt(20, 0), MeasuredSide::kReflect, true),
                   "toward phi_i rather than phi_i + 180 even with --azimuth-convention detector; leave that option out"));
  // In-plane data signed, no azimuths: told of their signs.
  MeasuredIncidence signedPlane;
  signedPlane.file = "plane.csv";
  signedPlane.thetaI = 20;
  signedPlane.signedInPlane = true;
  for (double t = 1; t <= 80; t += 1) {
    for (double phi : {0.0, 180.0}) AddSampleAt(signedPlane, t, phi, t == 20 && phi == 0 ? 100 * kFlatBsdf : kFlatBsdf);
  }
  EXPECT_EQ(Said(Judged(signedPlane)),
            "geometry: the peak lies at theta_s +20 (the file's signed angles), on the source's side of the normal, "
            "where the specular reflection of theta_i 20 lies at theta_s -20; the file signs its angles the other way: "
            "give --azimuth-convention detector, which reads them so\n");
  // Nowhere predicted: the columns, or a goniometer file's incidence lines.
  ReadRecord columns;
  columns.layout = "columns";
  columns.columns = {{"inc", "theta_i", "deg", "assumed"}, {"az", "phi_i", "deg", "assumed"},
                     {"t", "theta_s", "deg", "assumed"}, {"p", "phi_s", "deg", "assumed"}};
  ReadRecord goniometer;
  goniometer.layout = "goniometer";
  const MeasuredIncidence lost = PeakedAt(50, 90);
  EXPECT_TRUE(Says(Judged(lost, MeasuredSide::kReflect, false, &columns),
                   "are the columns in the order the header names them (theta_i \"inc\", phi_i \"az\", theta_s \"t\", "
                   "phi_s \"p\")? Name them with --columns THETA_I,PHI_I,THETA_S,PHI_S,VALUE"))
      << Said(Judged(lost, MeasuredSide::kReflect, false, &columns));
  EXPECT_TRUE(Says(Judged(lost, MeasuredSide::kReflect, false, &goniometer),
                   "is the incidence (#intheta 20, #inphi 0) the one measured?"));
  EXPECT_TRUE(Says(Judged(lost), "is the incidence the one measured?"));
}

// Radians read as degrees put every polar angle within pi/2 and the peak
// at the incidence's angle in radians.
TEST(VerdictGeometry, APeakAtTheIncidencesAngleInRadiansIsRadiansReadAsDegrees) {
  MeasuredIncidence m;
  m.file = "r.csv";
  m.thetaI = 20;
  for (double t = 0.05; t <= 1.5; t += 0.05) {
    for (double p = 0; p < 6.2; p += 0.2) AddSampleAt(m, t, p, kFlatBsdf);
  }
  AddSampleAt(m, 20 * kRadiansPerDegree, 3.2, 100 * kFlatBsdf);
  ReadRecord assumed, header;
  assumed.layout = header.layout = "columns";
  assumed.columns = {{"theta_s", "theta_s", "deg", "assumed"}};
  header.columns = {{"theta_s [deg]", "theta_s", "deg", "the header"}};
  EXPECT_TRUE(Says(Judged(m, MeasuredSide::kReflect, false, &assumed),
                   "the incidence's 20 degrees in radians: the scatter angles seem to be radians read as degrees; give "
                   "--angles rad"))
      << Said(Judged(m, MeasuredSide::kReflect, false, &assumed));
  EXPECT_TRUE(Says(Judged(m, MeasuredSide::kReflect, false, &header),
                   "correct the unit of the column \"theta_s [deg]\" in the file"));
  // The same peak in a file whose angles reach beyond pi/2 is nowhere
  // predicted, not radians.
  AddSampleAt(m, 30, 0, kFlatBsdf);
  EXPECT_FALSE(Says(Judged(m), "radians"));
}

TEST(VerdictGeometry, ASecondPeakTowardTheSourceIsARetroReflectionWhenItStandsAboveTheWing) {
  // The specular peak where it must be, and one toward the source over a
  // ring of samples as far from the specular direction at the level `wing`.
  auto retro = [](double peak, double wing) {
    MeasuredIncidence m = PeakedAt(20, 180);
    const Direction specular = SampleDirection(20, 180);
    const double far = AngleBetween(specular, SampleDirection(20, 0));
    for (ScatterSample& s : m.samples) {
      if (std::fabs(AngleBetween(specular, SampleDirection(s.thetaS, s.phiS)) - far) <= 4) s.bsdf = wing;
    }
    SetSampleAt(m, 20, 0, peak);
    return Judged(m);
  };
  const double wing = 20 * kFlatBsdf;
  const IncidenceVerdict over = retro(std::nextafter(kPeakRise * wing, HUGE_VAL), wing);
  EXPECT_TRUE(over.Trusted()) << Said(over);
  ASSERT_EQ(over.notes.size(), 1u);
  EXPECT_NE(over.notes[0].find("a second peak at theta_s 20, phi_s 0, toward the source"), std::string::npos) << over.notes[0];
  EXPECT_NE(over.notes[0].find("a retro-reflection peak, kept"), std::string::npos) << over.notes[0];
  const IncidenceVerdict at = retro(kPeakRise * wing, wing);
  EXPECT_TRUE(at.Trusted()) << Said(at);
  EXPECT_TRUE(at.notes.empty());
  // The largest sample toward the source, the specular peak clear where it
  // must be: a retro-reflection peak still, not the other convention.
  MeasuredIncidence larger = PeakedAt(20, 180);
  SetSampleAt(larger, 20, 0, 300 * kFlatBsdf);
  const IncidenceVerdict kept = Judged(larger);
  EXPECT_TRUE(kept.Trusted()) << Said(kept);
  ASSERT_EQ(kept.notes.size(), 1u);
  EXPECT_NE(kept.notes[0].find("retro-reflection"), std::string::npos);
}

// A broad lobe read with the other azimuth convention stands clear at the
// specular direction too, 20 degrees from its top at 10 degrees: there it
// rises away, a slope rather than a peak, and the peak toward phi_i is
// said. Its twin, read the right way, is trusted.
TEST(VerdictGeometry, ABroadLobeSeenOnItsSlopeIsNotASpecularPeak) {
  auto lobe = [](double peakPhi) {
    MeasuredIncidence m = FineIncidence(10, 0);
    const Direction top = SampleDirection(10, peakPhi);
    for (ScatterSample& s : m.samples) {
      const double off = AngleBetween(top, SampleDirection(s.thetaS, s.phiS));
      s.bsdf = kFlatBsdf * (1 + 1000 * std::exp(-off / 8));
    }
    return Judged(m);
  };
  const IncidenceVerdict flipped = lobe(0);
  EXPECT_TRUE(Says(flipped, "toward phi_i rather than phi_i + 180")) << Said(flipped);
  EXPECT_TRUE(flipped.notes.empty());
  const IncidenceVerdict sound = lobe(180);
  EXPECT_TRUE(sound.Trusted()) << Said(sound);
  EXPECT_TRUE(sound.notes.empty());
}

// One incidence's peak where it belongs settles nothing of another's, of
// the same file or of another.
TEST(VerdictGeometry, EachIncidenceIsJudgedByItself) {
  const std::vector<MeasuredIncidence> measured = {PeakedAt(10, 0, 100, "a.txt", 10), PeakedAt(20, 180, 100, "b.txt"),
                                                   PeakedAt(20, 0, 100, "c.txt"), PeakedAt(10, 180, 100, "c.txt", 10)};
  const std::vector<IncidenceVerdict> v =
      JudgeReadIncidences(measured, std::vector<std::vector<LoneSample>>(4), {}, MeasuredSide::kReflect, false);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_TRUE(Says(v[0], "toward phi_i")) << Said(v[0]);
  EXPECT_TRUE(v[1].Trusted()) << Said(v[1]);
  EXPECT_TRUE(Says(v[2], "toward phi_i")) << Said(v[2]);
  EXPECT_TRUE(v[3].Trusted()) << Said(v[3]);
}

TEST(VerdictGeometry, TooFewSamplesToFitAreNamedWithWhereTheRowsWent) {
  const GeometryContext reflect{MeasuredSide::kReflect, false, nullptr};
  std::vector<MeasuredIncidence> sparse;
  for (int i = 0; i < 3; ++i) {
    MeasuredIncidence m = FlatIncidence(10 + i, 0, "rows.csv");
    m.samples.resize(i == 0 ? kMinFitPoints : kMinFitPoints - 1);
    sparse.push_back(m);
  }
  IncidenceVerdict enough, few;
  JudgeSampleCount(sparse[0], sparse, reflect, enough);
  EXPECT_TRUE(enough.Trusted());
  JudgeSampleCount(sparse[1], sparse, reflect, few);
  EXPECT_EQ(Said(few), "geometry: 11 samples on the reflected side, too few to fit (at least 12); measure more "
                       "directions, or leave this incidence out\n");
  // Rows of a column file that make many sparse incidences: the columns.
  ReadRecord columns;
  columns.layout = "columns";
  columns.columns = {{"a", "theta_i", "deg", "assumed"}};
  IncidenceVerdict order;
  JudgeSampleCount(sparse[1], sparse, GeometryContext{MeasuredSide::kReflect, false, &columns}, order);
  EXPECT_TRUE(Says(order, "the file's rows make 3 incidences of 11.3 samples on average: are the incidence's columns "
                          "the ones the header names (theta_i \"a\")?"))
      << Said(order);
  IncidenceVerdict otherSide;
  JudgeSampleCount(sparse[0], sparse, GeometryContext{MeasuredSide::kTransmit, false, nullptr}, otherSide);
  EXPECT_EQ(Said(otherSide), "geometry: no samples on the transmitted side; its 12 lie on the reflected side: leave out "
                             "--side transmit\n");
}

}  // namespace
}  // namespace tqln::tool::test
