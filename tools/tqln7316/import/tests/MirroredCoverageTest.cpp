// One mirror half of the hemisphere measured, about the plane of
// incidence: where that plane is one of the surface's mirror planes as the
// tables take it, the data's mirror image gives the other half, and the
// fit fills only what neither covers; where it is not, the fit fills it.
#include <gtest/gtest.h>

#include <vector>

#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool::test {
namespace {

std::vector<MeasuredIncidence> Measured(bool half) {
  SyntheticSettings s;
  s.surface.model.kind = ModelKind::kHarveyShack;
  s.surface.model.b0 = 5;
  s.surface.model.l = 0.05;
  s.surface.model.s = -2;
  s.incidences = {{20, 0}};
  s.grid.thetaStep = 2;
  s.grid.phiStep = 10;
  s.noise = 0;
  std::vector<MeasuredIncidence> measured = MakeSyntheticMeasurement(s);
  // The half from the plane of incidence (phi_s 180) through 270 to 360.
  if (half) {
    std::vector<ScatterSample> kept;
    for (const ScatterSample& sample : measured[0].samples) {
      if (sample.phiS >= 180 || sample.phiS == 0 || sample.thetaS == 0) kept.push_back(sample);
    }
    measured[0].samples = kept;
  }
  return measured;
}

TEST(MirroredCoverage, TheDatasMirrorImageGivesTheHalfNotMeasured) {
  const std::vector<MeasuredIncidence> whole = Measured(false), half = Measured(true);
  const IncidenceFunction all = MakeIncidenceFunction(whole[0], SurfaceSettings{});
  const IncidenceFunction mirrored = MakeIncidenceFunction(half[0], SurfaceSettings{}, true);
  const IncidenceFunction alone = MakeIncidenceFunction(half[0], SurfaceSettings{}, false);
  EXPECT_NEAR(mirrored.dataCoverage, 0.5 * all.dataCoverage, 0.02);
  EXPECT_NEAR(mirrored.dataCoverage + mirrored.mirroredCoverage, all.dataCoverage, 0.01);
  EXPECT_LT(mirrored.fitShare, all.fitShare + 0.01);
  EXPECT_NEAR(mirrored.tis, all.tis, 0.01 * all.tis);
  // Unmirrored, the fit fills the half: its share of the light and the
  // TIS as the fit has it there.
  EXPECT_EQ(alone.mirroredCoverage, 0);
  EXPECT_GT(alone.fitShare, 0.3);

  // Which planes mirror: every one of an isotropic surface, of another only
  // the planes along x and y, and normal incidence's.
  EXPECT_TRUE(PlaneOfIncidenceMirrors(20, 30, true));
  EXPECT_FALSE(PlaneOfIncidenceMirrors(20, 30, false));
  EXPECT_TRUE(PlaneOfIncidenceMirrors(20, 90, false));
  EXPECT_TRUE(PlaneOfIncidenceMirrors(20, 180, false));
  EXPECT_TRUE(PlaneOfIncidenceMirrors(0, 30, false));
}

}  // namespace
}  // namespace tqln::tool::test
