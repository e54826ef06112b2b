// What the fit is given of the incidences read: those the nodes draw on,
// their azimuths turned as asked, outliers dropped before a peak is looked
// for, and a fitted TIS no passive surface has refused with the advice the
// files' records call for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tqln7316/import/SyntheticMeasurement.h"
#include "tools/tqln7316/import/TrustedIncidences.h"
#include "tools/tqln7316/import/PassiveScatter.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

// Flat incidences at these angles; the one at 20 degrees has a peak at its
// specular direction (toward phi_i when `towardDetector`).
std::vector<MeasuredIncidence> Incidences(std::initializer_list<double> thetas, bool towardDetector = false) {
  std::vector<MeasuredIncidence> measured;
  for (const double theta : thetas) {
    measured.push_back(FlatIncidence(theta, 0));
    if (theta == 20) AddSampleAt(measured.back(), 20, towardDetector ? 0 : 180, 100 * kFlatBsdf);
  }
  return measured;
}

TEST(TrustedIncidences, TheNodesIncidencesAreKeptTurnedAndCleared) {
  // The nodes reach 20 degrees and draw on the first incidence beyond: 25.
  std::vector<MeasuredIncidence> measured = Incidences({0, 10, 20, 25, 30, 40});
  LeftOut left = PrepareIncidences(measured, MeasuredSide::kReflect, {});
  EXPECT_EQ(measured.size(), 4u);
  EXPECT_EQ(left.skipped.count, 2);
  EXPECT_EQ(left.skipped.lowestTheta, 30);
  EXPECT_EQ(left.dropped.count, 0);

  // A file that gives phi_i toward the detector is read so when asked.
  measured = Incidences({10, 20}, true);
  EXPECT_THROW(PrepareIncidences(measured, MeasuredSide::kReflect, {}), InputError);
  measured = Incidences({10, 20}, true);
  PrepareIncidences(measured, MeasuredSide::kReflect, {true, false});
  EXPECT_EQ(measured[1].phiI, 180);

  // An outlier near the mirror of the specular direction would be taken for
  // the peak, were it not dropped first.
  for (const bool drop : {false, true}) {
    measured = Incidences({10, 20});
    AddSampleAt(measured[1], 22.5, 7.5, 1e30);
    if (!drop) {
      EXPECT_THROW(PrepareIncidences(measured, MeasuredSide::kReflect, {}), InputError);
      continue;
    }
    left = PrepareIncidences(measured, MeasuredSide::kReflect, {false, true});
    EXPECT_EQ(left.dropped.count, 1);
    EXPECT_EQ(measured[1].samples.back().bsdf, 100 * kFlatBsdf);
  }
}

// A Harvey-Shack surface (make-measurement's) measured at 10 degrees, its
// values times `factor`: 100 reads them as percent.
std::vector<MeasuredIncidence> HarveyShack(double factor) {
  SyntheticSettings s;
  s.surface.model.kind = ModelKind::kHarveyShack;
  s.incidences = {{10, 0}};
  s.grid.thetaStep = 5;
  s.grid.phiStep = 15;
  s.noise = 0;
  std::vector<MeasuredIncidence> measured = MakeSyntheticMeasurement(s);
  for (MeasuredIncidence& m : measured) {
    m.file = "hs.txt";
    for (ScatterSample& sample : m.samples) sample.bsdf *= factor;
  }
  return measured;
}

TEST(TrustedIncidences, AFittedTisAbovePassiveIsRefusedWithTheRecordsAdvice) {
  const std::vector<MeasuredIncidence> sound = HarveyShack(1);
  const std::vector<IncidenceFunction> fitted = FitTrustedIncidences(sound, SurfaceSettings{}, 2, {});
  ASSERT_EQ(fitted.size(), 1u);
  // Taken as it is; a hundred times it, no passive surface's.
  ASSERT_LT(fitted[0].tis, kMaxPassiveTis);
  ASSERT_GT(100 * fitted[0].tis, kMaxPassiveTis);

  const std::vector<MeasuredIncidence> percent = HarveyShack(100);
  ReadRecord record;
  record.file = "hs.txt";
  record.valueColumn = "BRDF*cos";
  record.quantity = "brdf";
  for (const bool withRecord : {false, true}) {
    try {
      FitTrustedIncidences(percent, SurfaceSettings{}, 2, withRecord ? std::vector<ReadRecord>{record} : std::vector<ReadRecord>{});
      ADD_FAILURE() << "a TIS in percent was taken";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("hs.txt: incidence (10, 0): TIS ", 0), 0u) << message;
      EXPECT_EQ(message.find("give --value dsf, not brdf") != std::string::npos, withRecord) << message;
    }
  }
}

}  // namespace
}  // namespace tqln::tool::test
