// A stated unit against the data: polar angles read as degrees that all
// lie within pi/2, or azimuths that spread over more than pi yet all lie
// within 2 pi of 0, are radians; the advice follows where the unit came
// from. Each incidence beside a sound one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/VerdictUnits.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

// Samples at polar angles up to `largest` and azimuths from `lowest` to
// `highest`, as read.
MeasuredIncidence Spanning(double thetaI, double largest, double lowest, double highest) {
  MeasuredIncidence m;
  m.file = "u.csv";
  m.thetaI = thetaI;
  for (int i = 1; i <= 10; ++i) {
    for (int k = 0; k <= 10; ++k) AddSampleAt(m, largest * i / 10, WrapDegrees(lowest + (highest - lowest) * k / 10), kFlatBsdf);
  }
  return m;
}

std::string Said(const MeasuredIncidence& m, const ReadRecord* record = nullptr) {
  IncidenceVerdict v;
  JudgeUnits(m, MeasuredSide::kReflect, record, v);
  std::string said;
  for (const VerdictReason& r : v.reasons) said += r.Line() + "\n";
  return said;
}

TEST(VerdictUnits, AnglesWithinARightAngleOrATurnInDegreesAreRadians) {
  const double over = std::nextafter(kRadiansRightAngle, 2.0);
  // Sound azimuths, 0 to 350 degrees.
  EXPECT_EQ(Said(Spanning(20, 85, 0, 350)), "");
  EXPECT_NE(Said(Spanning(20, kRadiansRightAngle, 0, 350)).find("every theta_s lies within pi/2"), std::string::npos);
  EXPECT_EQ(Said(Spanning(20, over, 0, 350)), "");
  // Azimuths of a turn in radians, 0 to 2 pi or -pi to pi; a spread of
  // pi at most, or beyond 2 pi, is not one.
  const double halfOver = std::nextafter(kRadiansHalfTurn, 4.0);
  for (const auto& [lowest, highest, radians] :
       std::vector<std::tuple<double, double, bool>>{{0, 6.2, true},
                                                     {-3.1, 3.1, true},
                                                     {0, kRadiansHalfTurn, false},
                                                     {0, halfOver, true},
                                                     {0, kRadiansTurn, true},
                                                     {0, std::nextafter(kRadiansTurn, 7.0), false}}) {
    EXPECT_EQ(Said(Spanning(20, 85, lowest, highest)).find("every phi_s lies within 2 pi of 0") != std::string::npos,
              radians)
        << lowest << " to " << highest;
  }
}

// The transmitted side's twins: polar angles counted from the far side of
// the normal, 180 - theta_s, and azimuths as on the reflected side; the
// reflected samples of the same file settle nothing of them.
TEST(VerdictUnits, TransmittedAnglesAreJudgedFromTheFarSideOfTheNormal) {
  auto said = [](const MeasuredIncidence& m) {
    IncidenceVerdict v;
    JudgeUnits(m, MeasuredSide::kTransmit, nullptr, v);
    std::string text;
    for (const VerdictReason& r : v.reasons) text += r.Line() + "\n";
    return text;
  };
  // 180 - theta_s rounds in the last place: just under and over the limit
  // by more than that.
  const double under = kRadiansRightAngle - 1e-12, over = kRadiansRightAngle + 1e-12;
  EXPECT_EQ(said(Transmitted(Spanning(20, 85, 0, 350))), "");
  EXPECT_NE(said(Transmitted(Spanning(20, under, 0, 350))).find("every theta_s lies within pi/2"),
            std::string::npos);
  EXPECT_EQ(said(Transmitted(Spanning(20, over, 0, 350))), "");
  EXPECT_NE(said(Transmitted(Spanning(20, 85, 0, 6.2))).find("every phi_s lies within 2 pi of 0"), std::string::npos);
  // Reflected samples in radians beside sound transmitted ones: the
  // transmitted side is judged by its own.
  MeasuredIncidence both = Transmitted(Spanning(20, 85, 0, 350));
  for (const ScatterSample& s : Spanning(20, 1.4, 0, 6.2).samples) AddSampleAt(both, s.thetaS, s.phiS, s.bsdf);
  EXPECT_EQ(said(both), "");
  EXPECT_NE(Said(both).find("every theta_s lies within pi/2"), std::string::npos);
}

TEST(VerdictUnits, TheAdviceFollowsWhereTheUnitCameFrom) {
  const MeasuredIncidence m = Spanning(20, 1.4, 0, 350), everything = Spanning(0.35, 1.4, 0, 350);
  auto record = [](const std::string& layout, const std::string& from) {
    ReadRecord r;
    r.layout = layout;
    r.columns = {{"theta_s [deg]", "theta_s", "deg", from}};
    return r;
  };
  const ReadRecord header = record("columns", "the header"), assumed = record("columns", "assumed"),
                   option = record("columns", "--angles"), goniometer = record("goniometer", "the goniometer layout");
  EXPECT_EQ(Said(m, &header),
            "units: the header gives the column \"theta_s [deg]\" in degrees, but every theta_s lies within pi/2 (the "
            "largest 1.4) while the incidence is 20 degrees: radians read as degrees; correct the unit of the column "
            "\"theta_s [deg]\" in the file\n");
  EXPECT_EQ(Said(everything, &assumed),
            "units: the column \"theta_s [deg]\" states no unit and is taken as degrees, but every angle, theta_i and "
            "theta_s, lies within pi/2 (the largest 1.4): radians read as degrees; give --angles rad\n");
  EXPECT_NE(Said(m, &option).find("give --angles rad, not deg"), std::string::npos);
  EXPECT_NE(Said(m, &goniometer).find("convert the file's angles to degrees"), std::string::npos);
  EXPECT_NE(Said(m).find("the angles are taken as degrees, but every theta_s lies within pi/2"), std::string::npos);
}

}  // namespace
}  // namespace tqln::tool::test
