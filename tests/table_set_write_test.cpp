// A whole table set written beside ZEV and swapped in: every file of it on
// the disk before the swap, seen by replacing fsync(2) for the process; and
// a rewrite over a folder that holds a file of the user's, which the new set
// takes with it and nothing of which is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/SetManifest.h"
#include "host/TableFile.h"
#include "host/TableSetWrite.h"
#include "tables/TableNumber.h"
#include "tests/support/SyncInterposer.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace {

std::mutex gSyncedLock;
std::vector<std::string> gSynced;

void RecordSync(const char* path) {
  std::lock_guard<std::mutex> guard(gSyncedLock);
  gSynced.emplace_back(path);
}

std::vector<std::string> TakeSynced() {
  std::lock_guard<std::mutex> guard(gSyncedLock);
  return std::exchange(gSynced, {});
}

}  // namespace

namespace tqln::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (int p = 0; p < kTableCount; ++p) names.insert(fs::path(TablePathFor("", TableNumberAt(p))).filename().string());
  return names;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a set of 0.3-degree rows with its manifest, as the tool's writers
// do; the error, or "" when it was written.
std::string WriteSet(const fs::path& root, bool force, host::TableSetWrite& write) {
  std::string error;
  if (!host::PrepareTableSetWrite(root.string(), force, write, error)) return error;
  const std::vector<TableContents> tables(kTableCount, LinearPolarTable(0.3));
  host::ManifestSource made;
  made.command = "table_set_write_test";
  if (!host::FinishTableSetWrite(write, tables, made, error)) return error;
  return "";
}

TEST(TableSetWrite, EveryFileOfTheSetIsOnTheDiskBeforeTheSwap) {
  TempDir root;
  WatchSyncs(RecordSync);
  host::TableSetWrite write;
  const std::string error = WriteSet(root.path(), false, write);
  WatchSyncs(nullptr);
  ASSERT_EQ(error, "");
  const std::vector<std::string> synced = TakeSynced();
  // Each of the 35 tables and the set's manifest once, in the staging
  // folder, which became ZEV only after.
  std::set<std::string> expected = TableNames();
  expected.insert(host::kManifestName);
  std::multiset<std::string> names;
  for (const std::string& path : synced) {
    EXPECT_NE(fs::path(path).parent_path(), write.folder) << path << " was synced after the swap";
    names.insert(fs::path(path).filename().string());
  }
  EXPECT_EQ(synced.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  EXPECT_EQ(Names(write.folder), expected);
}

TEST(TableSetWrite, ARewriteTakesTheUsersFileAlongAndLeavesNothingBehind) {
  TempDir root;
  WriteTableSet(root.path(), LinearPolarTable(0.2));
  const fs::path zev = root.path() / "ZEV";
  std::ofstream(zev / "notes.txt") << "mine";
  host::TableSetWrite refused;
  EXPECT_NE(WriteSet(root.path(), false, refused).find("already holds a table set"), std::string::npos);
  host::TableSetWrite write;
  ASSERT_EQ(WriteSet(root.path(), true, write), "");
  // The new set with the user's file in ZEV, and beside it nothing: no old
  // folder kept, no temporary.
  EXPECT_EQ(write.kept, "");
  EXPECT_EQ(Names(root.path()), std::set<std::string>{"ZEV"});
  std::set<std::string> expected = TableNames();
  expected.insert({host::kManifestName, "notes.txt"});
  EXPECT_EQ(Names(zev), expected);
  EXPECT_EQ(Slurp(zev / "notes.txt"), "mine");
  const host::TableFileRead read = host::ReadTableFile(TablePathFor(root.path(), 305));
  ASSERT_EQ(read.state, host::TableFileState::kComplete) << read.reason;
  EXPECT_EQ(read.contents.polar, LinearPolarTable(0.3).polar);
}

}  // namespace
}  // namespace tqln::test
