// Loads while another process swaps sets in a loop, as a writer replacing a
// set does: every load is one whole set, each of its 35 tables from the set
// the others came from. Through the library's own loader, and through the
// plug-in loaded with dlopen as a host loads it, each load a private copy
// of the library that loads its set anew. A swap is asked for at the start
// of a load whenever the last one is done (SetSwapper), so that swaps land
// in the middle of loads as often as the machine lets them, and the verdict
// rests on what each load read, not on how often they overlapped.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "host/PluginCopy.h"
#include "tables/LoadScatterTables.h"
#include "tables/TableNumber.h"
#include "tests/support/MarkedSets.h"
#include "tests/support/SetSwapper.h"
#include "tests/support/TempDir.h"

namespace tqln::test {
namespace {

constexpr int kLibraryLoads = 10000;
constexpr int kPluginLoads = 1000;
// A load that fails (its folder was cleared under it, and the one after it
// too) is made again, as the host's next call makes it. With one swap in
// flight at a time it never takes more than two.
constexpr int kMostFailedLoads = 10;

TEST(SetSwap, EveryLoadOfTheLibraryIsOneWholeSet) {
  TempDir dir;
  SetSwapper swapper(dir.path());
  const std::string root = swapper.root().string();
  auto tables = std::make_unique<ScatterTableSet>();
  std::array<int, kMarkedSetCount> loadsOf{};
  int failed = 0;
  for (int load = 0; load < kLibraryLoads; ++load) {
    swapper.SwapWhenIdle();
    for (int attempt = 0; !LoadScatterTables(root.c_str(), *tables); ++attempt, ++failed) {
      ASSERT_LT(attempt, kMostFailedLoads) << "load " << load << " kept failing";
    }
    const int mark = MarkOf(*tables, 0);
    ASSERT_NE(mark, -1) << "load " << load << ": table 101 is of neither set";
    for (int position = 1; position < kTableCount; ++position) {
      ASSERT_EQ(MarkOf(*tables, position), mark)
          << "load " << load << ": table " << TableNumberAt(position) << " is not of the set table 101 is of";
    }
    ++loadsOf[static_cast<std::size_t>(mark)];
  }
  std::printf("%d loads beside %d swaps: %d of set 0, %d of set 1; %d failed loads made again\n", kLibraryLoads,
              swapper.swaps(), loadsOf[0], loadsOf[1], failed);
}

TEST(SetSwap, EveryLoadOfThePluginThroughDlopenIsOneWholeSet) {
  TempDir dir;
  SetSwapper swapper(dir.path());
  const std::string root = swapper.root().string();
  std::array<int, kMarkedSetCount> loadsOf{};
  int failed = 0;
  for (int load = 0; load < kPluginLoads; ++load) {
    swapper.SwapWhenIdle();
    host::PluginCopy plugin(TQLN_PLUGIN_PATH);
    // The first call loads the set; a failed load returns -1 and the next
    // call loads again. Each call at a node's incidence draws from that
    // node's table.
    int mark = -1;
    for (int attempt = 0; (mark = MarkOfCall(plugin.scatter(), root, kFirstTableNumber)) == -1; ++attempt, ++failed) {
      ASSERT_LT(attempt, kMostFailedLoads) << "load " << load << " kept failing";
    }
    for (int position = 1; position < kTableCount; ++position) {
      const int number = TableNumberAt(position);
      ASSERT_EQ(MarkOfCall(plugin.scatter(), root, number), mark)
          << "load " << load << ": table " << number << " is not of the set table 101 is of";
    }
    ++loadsOf[static_cast<std::size_t>(mark)];
  }
  std::printf("%d loads beside %d swaps: %d of set 0, %d of set 1; %d failed loads made again\n", kPluginLoads,
              swapper.swaps(), loadsOf[0], loadsOf[1], failed);
}

}  // namespace
}  // namespace tqln::test
