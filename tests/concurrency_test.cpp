// Many host threads at once, the first call included: the set is loaded
// exactly once, and every call gives what it gives on one thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/Seeds.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 3000;

struct Outcome {
  int result;
  std::array<double, 3> direction;
  bool operator==(const Outcome&) const = default;
};

DataBlock BlockFor(const std::string& root, int thread, int call) {
  DataBlock block(root);
  const int i = thread * kCallsPerThread + call;
  block.Incidence((i % 230) / 10.0, (i * 7) % 360).Seed(MixedSeed(static_cast<std::uint64_t>(i)));
  return block;
}

// Table contents that differ from node to node, so that a table read from the
// wrong place or a half-loaded set shows in the directions.
TableContents NodeTable(int number) {
  TableContents table = LinearPolarTable(0.05 + number / 2000.0);
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(c * (0.5 + number / 1014.0));
  return table;
}

std::vector<std::vector<Outcome>> Reference(const std::string& root) {
  PluginLibrary plugin;
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int c = 0; c < kCallsPerThread; ++c) {
      DataBlock block = BlockFor(root, t, c);
      const int result = plugin.Scatter(block.data());
      outcomes[t].push_back({result, block.Direction()});
    }
  }
  return outcomes;
}

TEST(Concurrency, FirstCallsFromManyThreadsAgreeWithOneThread) {
  TempDir dir;
  WriteTableSet(dir.path(), NodeTable);
  const auto expected = Reference(dir.str());

  PluginLibrary plugin;
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<DataBlock> blocks;
      for (int c = 0; c < kCallsPerThread; ++c) blocks.push_back(BlockFor(dir.str(), t, c));
      start.arrive_and_wait();
      for (DataBlock& block : blocks) {
        const int result = plugin.Scatter(block.data());
        outcomes[t].push_back({result, block.Direction()});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(outcomes[t] == expected[t]) << "thread " << t;
}

TEST(Concurrency, AFailingFirstLoadIsRetriedAndNeverHalfUsed) {
  // Half the threads name a set whose last file is short: its other 34 files
  // load and then the load fails. Whatever the interleaving, no call may
  // scatter from those 34 tables.
  TempDir good, broken;
  WriteTableSet(good.path(), NodeTable);
  WriteTableSet(broken.path(), LinearPolarTable(0.29));
  WriteTableFile(TablePathFor(broken.path(), 507), LinearPolarTable(0.29), kTableFileBytes - 1);
  const auto expected = Reference(good.str());

  PluginLibrary plugin;
  // One failed load first, so that the broken set's 34 tables are in memory.
  DataBlock first = BlockFor(broken.str(), 1, 0);
  ASSERT_EQ(plugin.Scatter(first.data()), -1);
  std::latch start(kThreads);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string& root = t % 2 == 0 ? good.str() : broken.str();
      std::vector<DataBlock> blocks;
      for (int c = 0; c < kCallsPerThread; ++c) blocks.push_back(BlockFor(root, t, c));
      start.arrive_and_wait();
      for (int c = 0; c < kCallsPerThread; ++c) {
        const int result = plugin.Scatter(blocks[c].data());
        const Outcome outcome{result, blocks[c].Direction()};
        if (outcome == expected[t][c]) continue;
        // The only other outcome allowed: refused before the good set loaded.
        if (result != -1 || t % 2 == 0 || outcome.direction != BlockFor(root, t, c).Direction()) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // After all of them, the set is the good one.
  DataBlock block = BlockFor(broken.str(), 1, 0);
  const int result = plugin.Scatter(block.data());
  EXPECT_TRUE((Outcome{result, block.Direction()} == expected[1][0]));
}

}  // namespace
}  // namespace tqln::test
