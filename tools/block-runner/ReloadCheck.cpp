// The DLL's one-time load while another process swaps table sets in and out
// of its table root, as a writer replacing a set does (the Linux side's
// table_set_swapper, whose two sets scatter every call by 1 and by 2
// degrees: tests/support/MarkedSets.h). Loads a private copy of the plug-in
// LOADS times; the first call of each loads the set, and a call at each of
// the 35 nodes' incidences must scatter by the angle of one set. Just before
// each load it asks for a swap on standard output, and after it waits on
// standard input for the swap to be done, so that one swap lands in every
// load, most often while it reads the files.
//
//   reload_check PLUGIN ROOT LOADS COPIES_DIR
//
// Exit status 0 when every load was one whole set, 1 otherwise, 2 on usage.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/LoadedPlugin.h"
#include "tables/TableNumber.h"
#include "tests/support/MarkedSets.h"

namespace {

// A load that fails (its folder was replaced twice under it) is made again
// by the next call, as the host's next call makes it.
constexpr int kMostFailedLoads = 10;

// Asks for a swap, which the swapper makes while this process goes on.
bool AskForSwap() { return std::fputc('s', stdout) != EOF && std::fflush(stdout) == 0; }

// One load, a swap asked for once the copy is loaded and just before the
// call that loads the set: the set it read whole, or -1 with the reason on
// standard error.
int LoadOnce(const std::string& plugin, const std::string& root, const std::filesystem::path& copies, int load,
             int& failed) {
  const std::string name = "TQLN7316-" + std::to_string(load) + ".dll";
  int mark = -1;
  {
    tqln::host::LoadedPlugin copy;
    std::string error;
    if (!copy.OpenCopy(plugin, copies.string(), name, error)) {
      std::fprintf(stderr, "reload check: %s\n", error.c_str());
      return -1;
    }
    if (!AskForSwap()) return -1;
    for (int attempt = 0; (mark = tqln::test::MarkOfCall(copy.scatter(), root, tqln::kFirstTableNumber)) == -1; ++attempt, ++failed) {
      if (attempt == kMostFailedLoads) {
        std::fprintf(stderr, "reload check: load %d kept failing\n", load);
        return -1;
      }
    }
    for (int position = 1; position < tqln::kTableCount; ++position) {
      const int number = tqln::TableNumberAt(position);
      if (tqln::test::MarkOfCall(copy.scatter(), root, number) != mark) {
        std::fprintf(stderr, "reload check: load %d: table %d is not of the set table 101 is of\n", load, number);
        return -1;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove(copies / name, ignored);
  return mark;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: reload_check PLUGIN ROOT LOADS COPIES_DIR\n");
    return 2;
  }
  const std::string plugin = argv[1], root = argv[2];
  const int loads = std::atoi(argv[3]);
  const std::filesystem::path copies = argv[4];
  int of[tqln::test::kMarkedSetCount] = {}, failed = 0;
  for (int load = 0; load < loads; ++load) {
    const int mark = LoadOnce(plugin, root, copies, load, failed);
    if (mark < 0) return 1;
    ++of[mark];
    if (std::fgetc(stdin) != 's') {
      std::fprintf(stderr, "reload check: the swapper has ended\n");
      return 1;
    }
  }
  std::fprintf(stderr, "reload check: %d loads, each beside a swap: %d of set 0, %d of set 1; %d failed loads made again\n",
               loads, of[0], of[1], failed);
  return 0;
}
