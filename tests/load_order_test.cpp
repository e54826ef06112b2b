// The files the plug-in opens, seen by replacing open(2) for the whole
// process: the first accepted call opens the set's folder, then exactly the
// 35 table files in it in position order, for reading, and no call after it
// opens anything.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/OpenInterposer.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace {

std::mutex gOpenedLock;
std::vector<std::pair<std::string, int>> gOpened;  // path; access mode, and O_DIRECTORY for a folder

void RecordOpen(const char* path, int flags) {
  std::lock_guard<std::mutex> guard(gOpenedLock);
  gOpened.emplace_back(path, flags & (O_ACCMODE | O_DIRECTORY));
}

}  // namespace

namespace tqln::test {
namespace {

std::vector<std::pair<std::string, int>> TakeOpened() {
  std::lock_guard<std::mutex> guard(gOpenedLock);
  return std::exchange(gOpened, {});
}

// A sound set and a fresh plug-in, with what their setting up opened forgotten.
class LoadOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    host::WatchOpens(RecordOpen);  // every open of the process, the plug-in's included
    WriteTableSet(dir_.path(), LinearPolarTable(0.2));
    TakeOpened();
  }
  TempDir dir_;
  PluginLibrary plugin_;
};

TEST_F(LoadOrder, OpensTheFolderThenThe35FilesInOrderOnceAndNothingAfter) {
  DataBlock first(dir_.str());
  ASSERT_EQ(plugin_.Scatter(first.data()), 0);
  const auto opened = TakeOpened();
  ASSERT_EQ(opened.size(), 36u);
  // The folder, by the path the host gave; each file within it, seen here by
  // the folder's own path.
  EXPECT_EQ(opened[0].first, dir_.str() + "/ZEV");
  EXPECT_NE(opened[0].second & O_DIRECTORY, 0);
  const std::string folder = std::filesystem::canonical(dir_.path() / "ZEV").string();
  std::size_t i = 1;
  for (int polar = 1; polar <= 5; ++polar) {
    for (int azimuth = 1; azimuth <= 7; ++azimuth, ++i) {
      const std::string expected = folder + "/TQLN7316" + std::to_string(polar * 100 + azimuth) + ".bin";
      EXPECT_EQ(opened[i].first, expected) << "file " << i;
      EXPECT_EQ(opened[i].second, O_RDONLY);
    }
  }

  for (int call = 0; call < 1000; ++call) {
    DataBlock block(dir_.str());
    block.Incidence(call % 25, call * 7 % 360).Seed(call);
    plugin_.Scatter(block.data());
  }
  EXPECT_TRUE(TakeOpened().empty());
}

TEST_F(LoadOrder, RefusedSurfacesOpenNothing) {
  DataBlock block(dir_.str());
  block.Normal(0, 0.5, 0.5);
  EXPECT_EQ(plugin_.Scatter(block.data()), -1);
  EXPECT_TRUE(TakeOpened().empty());
}

}  // namespace
}  // namespace tqln::test
