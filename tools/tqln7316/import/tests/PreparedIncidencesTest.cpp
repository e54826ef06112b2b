// What the fit is given of the incidences read: those the nodes draw on,
// their azimuths turned as asked, and their lone samples found, those no
// peak explains dropped when asked and the others kept.
#include <gtest/gtest.h>

#include <vector>

#include "tools/tqln7316/import/PreparedIncidences.h"
#include "tools/tqln7316/import/tests/MeasuredFixtures.h"

namespace tqln::tool::test {
namespace {

std::vector<MeasuredIncidence> Incidences(std::initializer_list<double> thetas) {
  std::vector<MeasuredIncidence> measured;
  for (const double theta : thetas) measured.push_back(FlatIncidence(theta, 0));
  return measured;
}

TEST(PreparedIncidences, TheNodesIncidencesAreKeptTurnedAndTheirLoneSamplesFound) {
  // The nodes reach 20 degrees and draw on the first incidence beyond: 25.
  std::vector<MeasuredIncidence> measured = Incidences({0, 10, 20, 25, 30, 40});
  PreparedIncidences prepared = PrepareIncidences(measured, {});
  EXPECT_EQ(measured.size(), 4u);
  EXPECT_EQ(prepared.left.skipped.count, 2);
  EXPECT_EQ(prepared.left.skipped.lowestTheta, 30);
  EXPECT_EQ(prepared.lone.size(), 4u);

  measured = Incidences({10, 20});
  PrepareIncidences(measured, {true, false});
  EXPECT_EQ(measured[1].phiI, 180);

  // A glitch is found, and left out only when asked.
  for (const bool drop : {false, true}) {
    measured = Incidences({10, 20});
    AddSampleAt(measured[1], 62.5, 97.5, 1e30);
    prepared = PrepareIncidences(measured, {false, drop});
    EXPECT_EQ(prepared.left.dropped.count, drop ? 1 : 0);
    EXPECT_EQ(prepared.lone[1].size(), drop ? 0u : 1u);
    EXPECT_EQ(measured[1].samples.back().bsdf == 1e30, !drop);
  }
}

}  // namespace
}  // namespace tqln::tool::test
