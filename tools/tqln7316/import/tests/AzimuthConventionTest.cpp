// Which way a file's phi_i points, judged from its peaks: a flat
// measurement with one sample standing above the rest at the specular
// direction (phi_i + 180) or at its mirror (phi_i). A peak decides from an
// incidence of 5 degrees, 8 samples on the measured side and a peak more
// than 10 times the median on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/tqln7316/import/AzimuthConvention.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

enum class PeakAt { kSpecular, kMirror };

// A flat incidence of `samples` samples on the reflect side (all of the
// grid for 0) with a peak `contrast` times the rest.
MeasuredIncidence Peaked(double thetaI, PeakAt at, double contrast, const std::string& file = "m.txt",
                         std::size_t samples = 0) {
  MeasuredIncidence m = FlatIncidence(thetaI, 0, file);
  if (samples > 0) m.samples.resize(samples - 1);
  AddSampleAt(m, thetaI, at == PeakAt::kSpecular ? 180 : 0, contrast * kFlatBsdf);
  return m;
}

// The same on the transmit side, around the straight-through direction.
MeasuredIncidence Transmitted(double thetaI, PeakAt at, double contrast) {
  MeasuredIncidence m = Peaked(thetaI, at, contrast);
  for (ScatterSample& s : m.samples) s.thetaS = 180 - s.thetaS;
  return m;
}

std::string Refusal(const std::vector<MeasuredIncidence>& measured, MeasuredSide side = MeasuredSide::kReflect,
                    bool turned = false) {
  try {
    RefusePeakTowardSource(measured, side, turned);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(AzimuthConvention, APeakTowardPhiIIsRefusedWhereItDecides) {
  const double justOver = std::nextafter(kAzimuthPeakContrast, HUGE_VAL);
  struct Case {
    const char* what;
    MeasuredIncidence incidence;
    MeasuredSide side;
    bool refused;
  };
  const Case cases[] = {
      {"a peak at the specular direction", Peaked(20, PeakAt::kSpecular, 100), MeasuredSide::kReflect, false},
      {"a peak at its mirror", Peaked(20, PeakAt::kMirror, 100), MeasuredSide::kReflect, true},
      {"incidence just below 5 degrees", Peaked(std::nextafter(kAzimuthDecidableDeg, 0.0), PeakAt::kMirror, 100),
       MeasuredSide::kReflect, false},
      {"incidence of 5 degrees", Peaked(kAzimuthDecidableDeg, PeakAt::kMirror, 100), MeasuredSide::kReflect, true},
      {"a peak 10 times the median", Peaked(20, PeakAt::kMirror, kAzimuthPeakContrast), MeasuredSide::kReflect, false},
      {"a peak just over 10 times", Peaked(20, PeakAt::kMirror, justOver), MeasuredSide::kReflect, true},
      {"7 samples", Peaked(20, PeakAt::kMirror, 100, "m.txt", 7), MeasuredSide::kReflect, false},
      {"8 samples", Peaked(20, PeakAt::kMirror, 100, "m.txt", 8), MeasuredSide::kReflect, true},
      {"transmitted, at the mirror", Transmitted(20, PeakAt::kMirror, 100), MeasuredSide::kTransmit, true},
      {"transmitted, straight through", Transmitted(20, PeakAt::kSpecular, 100), MeasuredSide::kTransmit, false},
      {"only the other side measured", Peaked(20, PeakAt::kMirror, 100), MeasuredSide::kTransmit, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!Refusal({c.incidence}, c.side).empty(), c.refused) << c.what;
  }
}

TEST(AzimuthConvention, AFileIsJudgedByItselfAndTheMessageSaysWhatToDo) {
  const MeasuredIncidence good = Peaked(10, PeakAt::kSpecular, 100, "a.txt");
  const MeasuredIncidence bad = Peaked(20, PeakAt::kMirror, 100, "b.txt");
  // One incidence whose peak lies where it belongs settles its file.
  EXPECT_EQ(Refusal({bad, Peaked(10, PeakAt::kSpecular, 100, "b.txt")}), "");
  const std::string where = "b.txt: at incidence (20, 0) the peak lies at theta_s 20, phi_s 0, toward phi_i rather "
                            "than phi_i + 180";
  EXPECT_EQ(Refusal({good, bad}), where + ": the file seems to give phi_i toward the detector; give "
                                          "--azimuth-convention detector to read it so");
  EXPECT_EQ(Refusal({good, bad}, MeasuredSide::kReflect, true),
            where + " even with --azimuth-convention detector: leave that option out");
}

TEST(AzimuthConvention, TurningMovesEveryIncidenceAzimuthHalfATurn) {
  std::vector<MeasuredIncidence> measured;
  for (const double phi : {0.0, 90.0, 180.0, 270.0, 359.5}) measured.push_back(FlatIncidence(20, phi));
  TurnIncidenceAzimuths(measured);
  const double turned[] = {180, 270, 0, 90, 179.5};
  for (std::size_t i = 0; i < measured.size(); ++i) EXPECT_EQ(measured[i].phiI, turned[i]);
  // A file whose peaks all lie at phi_i, turned, is read as it means.
  std::vector<MeasuredIncidence> detector = {Peaked(20, PeakAt::kMirror, 100)};
  TurnIncidenceAzimuths(detector);
  EXPECT_EQ(Refusal(detector, MeasuredSide::kReflect, true), "");
}

}  // namespace
}  // namespace tqln::tool::test
