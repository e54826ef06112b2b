// Loading the table set: file names and positions, long, short and missing
// files, the directory string's limits, and loading exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tables/LoadScatterTables.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

namespace fs = std::filesystem;

// Every file says which one it is: scalar = number, polar row and the
// azimuth grid's corners carry it too.
TableContents IdentifyingTable(int number) {
  TableContents table = LinearPolarTable(0.1);
  table.scalar = number;
  table.polar[0] = -number;
  table.At(0, 0) = static_cast<float>(number);
  table.At(kLastAzimuthRow, kAzimuthColumnCount - 1) = static_cast<float>(-number);
  return table;
}

// The scatter angle (degrees) of a call at normal incidence.
double ScatterAngle(const DataBlock& block) { return std::acos(block.slot[kSlotDirectionZ]) * 180 / M_PI; }

TEST(TablePath, NamesEachTableBelowTheRoot) {
  struct Case {
    const char* root;
    int number;
    const char* path;
  };
  const Case cases[] = {
      {"/data/t", 101, "/data/t/ZEV/TQLN7316101.bin"},
      {"/data/t", 507, "/data/t/ZEV/TQLN7316507.bin"},
      {"", 305, "/ZEV/TQLN7316305.bin"},
      {"rel", 207, "rel/ZEV/TQLN7316207.bin"},
  };
  for (const Case& c : cases) {
    char path[kPathBufferBytes];
    ASSERT_TRUE(BuildTablePath(c.root, c.number, path));
    EXPECT_STREQ(path, c.path);
  }
  // The longest root that fits leaves exactly room for the name and its NUL.
  const std::string longest(kMaxTableRootLength, 'r');
  char path[kPathBufferBytes];
  ASSERT_TRUE(BuildTablePath(longest.c_str(), 507, path));
  EXPECT_EQ(std::strlen(path), kPathBufferBytes - 1);
}

TEST(TableRoot, AcceptsUpTo379CharactersWithTheirTerminator) {
  struct Case {
    std::size_t length;
    bool terminated;
    bool accepted;
  };
  for (const Case c : {Case{0, true, true}, Case{1, true, true}, Case{379, true, true}, Case{380, true, false},
                       Case{399, true, false}, Case{400, false, false}}) {
    GuardedDataBlock block;  // any read past byte 2399 faults
    std::memset(block.bytes() + kTableRootOffset, 'd', kTableRootBytes);
    if (c.terminated) block.bytes()[kTableRootOffset + c.length] = '\0';
    char root[kTableRootBytes];
    EXPECT_EQ(CopyTableRoot(block.data(), root), c.accepted) << "length " << c.length;
    if (c.accepted) {
      EXPECT_EQ(std::strlen(root), c.length);
    }
  }
}

TEST(LoadScatterTables, PutsEachFileAtItsPosition) {
  TempDir dir;
  WriteTableSet(dir.path(), IdentifyingTable);
  auto set = std::make_unique<ScatterTableSet>();
  ASSERT_TRUE(LoadScatterTables(dir.str().c_str(), *set));
  struct Case {
    int number, position;
  };
  for (const Case c : {Case{101, 0}, Case{107, 6}, Case{201, 7}, Case{305, 18}, Case{507, 34}}) {
    EXPECT_EQ(TablePosition(c.number), c.position);
    EXPECT_EQ(TableNumberAt(c.position), c.number);
  }
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    EXPECT_EQ(set->scalar[position], number);
    EXPECT_EQ(set->polar[position][0], -number);
    EXPECT_EQ(set->polar[position][100], 100 * 0.1);
    EXPECT_EQ(set->azimuth[position][0][0], number);
    EXPECT_EQ(set->azimuth[position][kLastAzimuthRow][kAzimuthColumnCount - 1], -number);
    EXPECT_EQ(set->azimuth[position][7][200], 200.0f);
  }
}

TEST(LoadScatterTables, IgnoresBytesAfterTheTable) {
  TempDir dir;
  WriteTableSet(dir.path(), IdentifyingTable);
  WriteTableFile(TablePathFor(dir.path(), 305), IdentifyingTable(305), kTableFileBytes + 4096);
  auto set = std::make_unique<ScatterTableSet>();
  ASSERT_TRUE(LoadScatterTables(dir.str().c_str(), *set));
  EXPECT_EQ(set->scalar[18], 305);
  EXPECT_EQ(set->azimuth[18][kLastAzimuthRow][kAzimuthColumnCount - 1], -305.0f);
}

TEST(LoadScatterTables, FailsOnAMissingShortOrEmptyFile) {
  struct Case {
    const char* what;
    int number;
    long bytes;  // -1: no file at all
  };
  const Case cases[] = {
      {"missing first", 101, -1},
      {"missing last", 507, -1},
      {"short by one byte", 305, static_cast<long>(kTableFileBytes) - 1},
      {"short inside the polar row", 203, 100},
      {"empty", 407, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteTableSet(dir.path(), IdentifyingTable);
    const fs::path path = TablePathFor(dir.path(), c.number);
    if (c.bytes < 0) {
      fs::remove(path);
    } else {
      WriteTableFile(path, IdentifyingTable(c.number), static_cast<std::size_t>(c.bytes));
    }
    auto set = std::make_unique<ScatterTableSet>();
    EXPECT_FALSE(LoadScatterTables(dir.str().c_str(), *set)) << c.what;
  }
}

// Through the exported function: a failed load returns -1 and leaves the set
// not loaded, and a later call loads from its own directory string.
TEST(PluginLoad, RetriesAfterAFailedLoad) {
  TempDir broken, good;
  WriteTableSet(broken.path(), ConstantPolarTable(1.0));
  WriteTableFile(TablePathFor(broken.path(), 507), ConstantPolarTable(1.0), kTableFileBytes - 1);
  WriteTableSet(good.path(), ConstantPolarTable(3.0));
  PluginLibrary plugin;

  DataBlock first(broken.str());
  const auto before = first.Direction();
  EXPECT_EQ(plugin.Scatter(first.data()), -1);
  EXPECT_EQ(first.Direction(), before);
  EXPECT_EQ(first.slot[kSlotAlwaysOne], 1.0);

  // Still not loaded: the same broken directory fails again.
  DataBlock again(broken.str());
  EXPECT_EQ(plugin.Scatter(again.data()), -1);

  DataBlock second(good.str());
  ASSERT_EQ(plugin.Scatter(second.data()), 0);
  EXPECT_NEAR(ScatterAngle(second), 3.0, 1e-9);
}

TEST(PluginLoad, RefusesOverlongAndUnterminatedDirectoriesThenLoads) {
  TempDir good;
  WriteTableSet(good.path(), ConstantPolarTable(2.0));
  PluginLibrary plugin;
  for (const bool terminated : {true, false}) {
    GuardedDataBlock block;
    InitBlock(block.data(), "");
    std::memset(block.bytes() + kTableRootOffset, 'x', kTableRootBytes);
    if (terminated) block.bytes()[kTableRootOffset + kMaxTableRootLength + 1] = '\0';  // 380 characters
    EXPECT_EQ(plugin.Scatter(block.data()), -1) << (terminated ? "380 characters" : "no terminator");
    EXPECT_EQ(block.data()[kSlotDirectionZ], 1.0);
  }
  DataBlock block(good.str());
  ASSERT_EQ(plugin.Scatter(block.data()), 0);
  EXPECT_NEAR(ScatterAngle(block), 2.0, 1e-9);
}

TEST(PluginLoad, LoadsFromADirectoryOfExactly379Characters) {
  TempDir base;
  // Pad the path with nested folders until it is exactly the longest allowed.
  fs::path root = base.path();
  while (root.string().size() + 101 < kMaxTableRootLength) root /= std::string(100, 'a');
  root /= std::string(kMaxTableRootLength - root.string().size() - 1, 'b');
  ASSERT_EQ(root.string().size(), kMaxTableRootLength);
  WriteTableSet(root, ConstantPolarTable(4.0));
  PluginLibrary plugin;
  DataBlock block(root.string());
  ASSERT_EQ(plugin.Scatter(block.data()), 0);
  EXPECT_NEAR(ScatterAngle(block), 4.0, 1e-9);
}

// Two good sets that scatter at different angles: which one a call uses
// tells which one was loaded.
class TwoSets : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTableSet(first_.path(), ConstantPolarTable(1.0));
    WriteTableSet(second_.path(), ConstantPolarTable(3.0));
  }
  // The scatter angle of an accepted call at normal incidence with `root`.
  double AngleWith(const std::string& root) {
    DataBlock block(root);
    EXPECT_EQ(plugin_.Scatter(block.data()), 0);
    return ScatterAngle(block);
  }
  TempDir first_, second_;
  PluginLibrary plugin_;
};

TEST_F(TwoSets, RefusedSurfacesLoadNothing) {
  DataBlock refused(first_.str());
  refused.Normal(0, 0, 0.99999989);
  EXPECT_EQ(plugin_.Scatter(refused.data()), -1);
  EXPECT_NEAR(AngleWith(second_.str()), 3.0, 1e-9);
}

TEST_F(TwoSets, TheFirstAcceptedSurfaceLoadsEvenWhenItsIncidenceFails) {
  DataBlock beyond(first_.str());
  beyond.Incidence(40, 0);  // beyond the grid: -1, but the set is loaded
  EXPECT_EQ(plugin_.Scatter(beyond.data()), -1);
  EXPECT_NEAR(AngleWith(second_.str()), 1.0, 1e-9);
}

TEST_F(TwoSets, LaterDirectoryStringsHaveNoEffect) {
  EXPECT_NEAR(AngleWith(first_.str()), 1.0, 1e-9);
  // Another set, an empty string, and an unterminated one that must not
  // even be read: all serve from the set loaded first.
  DataBlock other(second_.str());
  DataBlock empty("");
  GuardedDataBlock unterminated;
  std::memset(unterminated.bytes() + kTableRootOffset, 'z', kTableRootBytes);
  for (double* slots : {other.data(), empty.data(), unterminated.data()}) {
    ASSERT_EQ(plugin_.Scatter(slots), 0);
    EXPECT_NEAR(std::acos(slots[kSlotDirectionZ]) * 180 / M_PI, 1.0, 1e-9);
  }
  // Even with the first set's files gone.
  fs::remove_all(first_.path() / "ZEV");
  EXPECT_NEAR(AngleWith(first_.str()), 1.0, 1e-9);
}

}  // namespace
}  // namespace tqln::test
