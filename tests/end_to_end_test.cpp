// Whole calls through the exported function, as the host makes them: what a
// call may touch, what a failed call leaves, symmetry of the incidence
// quadrants, and directions that are always unit vectors on the normal's side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/DataBlock.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/Seeds.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a directory and a plug-in of its own. The tables are written in SetUp because the
// plug-in first reads them during a Scatter call. With step 0.3 the polar row runs from 0 to 30
// degrees.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { WriteTableSet(dir_.path(), LinearPolarTable(0.3)); }
  DataBlock Block() const { return DataBlock(dir_.str()); }
  TempDir dir_;
  PluginLibrary plugin_;
};

TEST_F(EndToEnd, TouchesOnlyItsSlotsAndDependsOnlyOnItsInputs) {
  // 8 degrees lies on the grid and 30 beyond it, so the same checks cover a scattered and a
  // refused call.
  for (const bool accepted : {true, false}) {
    DataBlock clean = Block();
    clean.Incidence(accepted ? 8 : 30, 70).Seed(42).Transmission(0.7);
    DataBlock noisy = clean;
    // Every slot the plug-in does not read, and the tail of the directory
    // string after its terminator, gets a value of its own.
    const std::size_t rootEnd = kTableRootOffset + dir_.str().size() + 1;
    for (int s = 0; s < kDataBlockSlots; ++s) {
      // The last condition spares the directory string: slot 249 ends at byte 2000 and is still
      // filled, slot 250 starts the string.
      const bool read = (s >= 4 && s <= 9) || s == 16 || s == 51 || s * sizeof(double) + sizeof(double) > kTableRootOffset;
      if (!read) noisy.slot[s] = 1000.0 + s;
    }
    std::memset(reinterpret_cast<char*>(noisy.data()) + rootEnd, 0x7f, kTableRootOffset + kTableRootBytes - rootEnd);
    const DataBlock before = noisy;
    EXPECT_EQ(plugin_.Scatter(clean.data()), accepted ? 0 : -1);
    EXPECT_EQ(plugin_.Scatter(noisy.data()), accepted ? 0 : -1);
    // The two calls differ only in slots that must not matter, so their directions must agree to
    // the bit.
    EXPECT_EQ(std::memcmp(&clean.slot[4], &noisy.slot[4], 3 * sizeof(double)), 0);
    for (int s = 0; s < kDataBlockSlots; ++s) {
      // The ray and the two report slots are all that a call may write.
      if (s == 4 || s == 5 || s == 6 || s == 10 || s == 12) continue;
      EXPECT_EQ(std::memcmp(&noisy.slot[s], &before.slot[s], sizeof(double)), 0) << "slot " << s;
    }
    // The noise had put 1010 and 1012 here, so these values prove that refused calls write both
    // slots too.
    EXPECT_EQ(noisy.slot[10], 1.0);
    EXPECT_EQ(noisy.slot[12], 0.7);
  }
}

TEST_F(EndToEnd, SameInputsGiveTheSameDirection) {
  for (int i = 0; i < 50; ++i) {
    DataBlock a = Block(), b = Block();
    a.Incidence(i % 20, i * 37 % 360).Seed(MixedSeed(i));
    b.Incidence(i % 20, i * 37 % 360).Seed(MixedSeed(i));
    ASSERT_EQ(plugin_.Scatter(a.data()), 0);
    ASSERT_EQ(plugin_.Scatter(b.data()), 0);
    EXPECT_EQ(a.Direction(), b.Direction());
  }
}

TEST_F(EndToEnd, FailedCallsLeaveTheRayBitForBit) {
  struct Case {
    const char* what;
    double l, m, n;
    double nz;
  };
  const Case cases[] = {
      {"25 degrees", std::sin(25 * M_PI / 180), 0, std::cos(25 * M_PI / 180), 1},
      {"toward -z", 0.1, 0.2, -0.97, 1},
      {"NaN direction", kNaN, kNaN, kNaN, 1},
      {"n above 1", 0, 0, 1.5, 1},
      {"normal against the ray", 0.05, 0.05, std::sqrt(1 - 0.005), -1},
      {"surface tilted", 0, 0, 1, 0.5},
  };
  for (const Case& c : cases) {
    DataBlock block = Block();
    block.Ray(c.l, c.m, c.n).Normal(0, 0, c.nz).Seed(77);
    if (std::isnan(c.l)) std::memset(&block.slot[4], 0xff, 3 * sizeof(double));  // a NaN with a payload
    const DataBlock before = block;
    EXPECT_EQ(plugin_.Scatter(block.data()), -1) << c.what;
    // Bytes are compared because a NaN never equals itself, even when untouched.
    EXPECT_EQ(std::memcmp(&block.slot[4], &before.slot[4], 3 * sizeof(double)), 0) << c.what;
  }
}

TEST_F(EndToEnd, MirroredIncidenceGivesTheMirroredDirection) {
  for (int i = 0; i < 100; ++i) {
    // Angles of 0.5 to 19.5 and 3 to 82.2 degrees stay on the grid and off the axes, so each sign
    // flip really changes the quadrant.
    const double theta = 0.5 + (i % 39) * 0.5, phi = 3 + i * 0.8;
    DataBlock base = Block(), mx = Block(), my = Block();
    base.Incidence(theta, phi).Seed(MixedSeed(i));
    // The copies must precede the first Scatter, which overwrites the ray in `base`.
    mx = base;
    my = base;
    mx.slot[4] = -mx.slot[4];
    my.slot[5] = -my.slot[5];
    const int result = plugin_.Scatter(base.data());
    ASSERT_EQ(plugin_.Scatter(mx.data()), result);
    ASSERT_EQ(plugin_.Scatter(my.data()), result);
    // After a refusal the slots still hold the mirrored inputs, so comparing them would prove
    // nothing.
    if (result != 0) continue;
    // Exactly: the sign factors only flip signs.
    EXPECT_EQ(mx.slot[4], -base.slot[4]);
    EXPECT_EQ(mx.slot[5], base.slot[5]);
    EXPECT_EQ(mx.slot[6], base.slot[6]);
    EXPECT_EQ(my.slot[4], base.slot[4]);
    EXPECT_EQ(my.slot[5], -base.slot[5]);
    EXPECT_EQ(my.slot[6], base.slot[6]);
  }
}

TEST(EndToEndSides, DirectionsAreUnitVectorsOnTheNormalsSide) {
  // Forward scatter up to 30 degrees and back-scatter from 100 to 130.
  struct Case {
    const char* what;
    double first, step;
    double nz;
  };
  // Backward candidates can land on the wrong side: at 20 degrees of incidence, scattering by 100
  // may leave a ray only 80 degrees from +z, which the side test must reject.
  for (const Case c : {Case{"forward", 0, 0.3, 1}, Case{"backward", 100, 0.3, -1}}) {
    TempDir dir;
    TableContents table = LinearPolarTable(c.step);
    // Entry 0 keeps its 0, so the backward row jumps from 0 to 100.3 and ends at 130.
    for (int k = 1; k < kPolarQuantileCount; ++k) table.polar[k] = c.first + k * c.step;
    WriteTableSet(dir.path(), table);
    // A plug-in keeps the first set it loads, so each case needs a new one.
    PluginLibrary plugin;
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
      DataBlock block(dir.str());
      block.Incidence(i % 25, i * 0.09).Normal(0, 0, c.nz).Seed(MixedSeed(i));
      if (plugin.Scatter(block.data()) != 0) continue;
      ++accepted;
      const auto d = block.Direction();
      ASSERT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-12) << c.what;
      ASSERT_GE(d[2] * c.nz, 0) << c.what;
    }
    // Guards against passing with hardly any direction checked. Incidences of 0 to 20 degrees make
    // up 21 of every 25 calls, 3360 in all, which leaves some room for refusals.
    EXPECT_GT(accepted, 3000) << c.what;
  }
}

}  // namespace
}  // namespace tqln::test
