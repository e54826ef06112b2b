// Many host threads at once, the first calls included, and races of the
// one-time load: many first calls together, a first load that fails and is
// retried while other threads call, a failed load whose tables are never
// used, threads naming different sets. Written for ThreadSanitizer
// (scripts/test-sanitizers.sh), and a check of the results in every build:
// each call must give exactly what the same call gives on a plug-in that
// loaded alone.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tables/TablePath.h"
#include "tests/support/DataBlock.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/Seeds.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 24;
constexpr int kCallsPerThread = 3000;

struct Outcome {
  int result;
  std::array<double, 3> direction;
  bool operator==(const Outcome&) const = default;
};

// The calls of thread t, the same in every test: incidences spread over the
// grid and a little beyond it (up to 25.5 degrees), seeds mixed.
DataBlock CallOf(int thread, int call, const std::string& root) {
  DataBlock block(root);
  const int i = thread * kCallsPerThread + call;
  block.Incidence(0.5 * (i % 52), 7.0 * i).Seed(MixedSeed(static_cast<std::uint64_t>(i)));
  return block;
}

std::vector<DataBlock> CallsOf(int thread, const std::string& root) {
  std::vector<DataBlock> blocks;
  for (int c = 0; c < kCallsPerThread; ++c) blocks.push_back(CallOf(thread, c, root));
  return blocks;
}

Outcome CallOnce(const PluginLibrary& plugin, DataBlock block) {
  const int result = plugin.Scatter(block.data());
  return {result, block.Direction()};
}

// Table contents that differ from node to node in both the polar row and the
// azimuth grid, so that a table read from the wrong place or a half-loaded
// set shows in the directions.
TableContents NodeTable(int number) {
  TableContents table = LinearPolarTable(0.05 + number / 2000.0);
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(c * (0.5 + number / 1014.0));
  return table;
}

// What every call gives on a plug-in that loaded `root` with nobody else about.
std::vector<std::vector<Outcome>> Reference(const std::string& root) {
  PluginLibrary alone;
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int c = 0; c < kCallsPerThread; ++c) outcomes[t].push_back(CallOnce(alone, CallOf(t, c, root)));
  return outcomes;
}

void SetRoot(DataBlock& block, const char* bytes, std::size_t size) { host::WriteTableRootBytes(block.data(), bytes, size); }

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
      // The blocks are made beforehand, so that the first calls of all
      // threads come as close together as the latch lets them.
      std::vector<DataBlock> blocks = CallsOf(t, dir.str());
      start.arrive_and_wait();
      for (DataBlock& block : blocks) outcomes[t].push_back(CallOnce(plugin, block));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(outcomes[t] == expected[t]) << "thread " << t;
}

TEST(Concurrency, AFailingFirstLoadIsRetriedWhileOtherThreadsCall) {
  // Table 507, the last one loaded, is missing until every thread has seen a
  // call fail; then it appears (atomically, by a rename) and the calls must
  // go on to give what a plug-in that loaded alone gives.
  TempDir dir;
  const fs::path root = dir.path() / "tables";
  WriteTableSet(root, NodeTable);
  const auto expected = Reference(root.string());
  const fs::path file = TablePathFor(root, 507), aside = dir.path() / "507.aside";
  fs::rename(file, aside);

  PluginLibrary plugin;
  std::latch start(kThreads + 1);
  std::latch everyoneFailed(kThreads);
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::vector<int> failuresBeforeLoad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // A call that succeeds on a loaded set, repeated until it does.
      DataBlock probe = CallOf(t, 0, root.string());
      probe.Incidence(3, 10);
      bool signalled = false;
      for (;;) {
        DataBlock block = probe;
        const int result = plugin.Scatter(block.data());
        if (result == 0) break;
        EXPECT_EQ(block.Direction(), probe.Direction()) << "thread " << t;
        ++failuresBeforeLoad[t];
        if (!signalled) everyoneFailed.count_down();
        signalled = true;
        std::this_thread::yield();
      }
      for (int c = 0; c < kCallsPerThread; ++c) outcomes[t].push_back(CallOnce(plugin, CallOf(t, c, root.string())));
    });
  }
  start.arrive_and_wait();
  everyoneFailed.wait();
  fs::rename(aside, file);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_GT(failuresBeforeLoad[t], 0) << "thread " << t;
    EXPECT_EQ(outcomes[t], expected[t]) << "thread " << t;
  }
}

TEST(Concurrency, TheTablesOfAFailedLoadAreNeverUsedWhileAnotherSetLoads) {
  // Half the threads name a set whose last file is short: its other 34 files
  // load and then the load fails. Whatever the interleaving, no call may
  // scatter from those 34 tables; the other half's set is the one that loads.
  TempDir good, broken;
  WriteTableSet(good.path(), NodeTable);
  WriteTableSet(broken.path(), LinearPolarTable(0.29));
  WriteTableFile(TablePathFor(broken.path(), 507), LinearPolarTable(0.29), kTableFileBytes - 1);
  const auto expected = Reference(good.str());

  PluginLibrary plugin;
  // One failed load first, so that the broken set's 34 tables are in memory.
  ASSERT_EQ(CallOnce(plugin, CallOf(1, 0, broken.str())).result, -1);
  std::latch start(kThreads);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string& root = t % 2 == 0 ? good.str() : broken.str();
      std::vector<DataBlock> blocks = CallsOf(t, root);
      start.arrive_and_wait();
      for (int c = 0; c < kCallsPerThread; ++c) {
        const Outcome outcome = CallOnce(plugin, blocks[c]);
        if (outcome == expected[t][c]) continue;
        // The only other outcome allowed: refused before the good set loaded.
        if (outcome.result != -1 || t % 2 == 0 || outcome.direction != blocks[c].Direction()) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // After all of them, the set is the good one.
  EXPECT_EQ(CallOnce(plugin, CallOf(1, 0, broken.str())), expected[1][0]);
}

TEST(Concurrency, ThreadsNamingDifferentSetsLoadExactlyOne) {
  // Half the threads name set A, half set B, some threads first pass strings
  // that must be refused and surfaces that are refused before any load. One
  // set wins; every successful call of every thread must then come from it.
  TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  WriteTableSet(a, NodeTable);
  WriteTableSet(b, ConstantPolarTable(2.0));
  const auto fromA = Reference(a.string());
  const auto fromB = Reference(b.string());

  PluginLibrary plugin;
  std::latch start(kThreads);
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string root = (t % 2 ? b : a).string();
      start.arrive_and_wait();
      DataBlock refusedSurface = CallOf(t, 0, "");
      refusedSurface.Normal(0, 0, 0.5);
      EXPECT_EQ(CallOnce(plugin, refusedSurface).result, -1);
      if (t % 3 == 0) {
        DataBlock unterminated = CallOf(t, 0, root);
        std::vector<char> noNul(kTableRootBytes, 'x');
        SetRoot(unterminated, noNul.data(), noNul.size());
        // Refused before the load, ignored after it.
        const int result = CallOnce(plugin, unterminated).result;
        EXPECT_TRUE(result == 0 || result == -1) << result;
      }
      for (int c = 0; c < kCallsPerThread; ++c) outcomes[t].push_back(CallOnce(plugin, CallOf(t, c, root)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const bool aWon = outcomes[0] == fromA[0];
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(outcomes[t], aWon ? fromA[t] : fromB[t]) << "thread " << t;
}

}  // namespace
}  // namespace tqln::test
