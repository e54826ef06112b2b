// table_set_swapper DIR: swaps the two marked sets (MarkedSets.h) in and out
// of the table root DIR/swapped, as the tool's writer replaces a set: a
// staging folder beside ZEV, its name exchanged with ZEV's, the old folder
// removed whole. It writes both sets below DIR/source-0 and DIR/source-1
// first, and makes each staged set of hard links to their files, so that a
// swap costs some hundred system calls and no data.
//
// Set 0 is put in place first; then one byte on standard output says so.
// Each byte read from standard input asks for one swap to the other set,
// and one byte written back says it is done; the end of the input ends it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/AtomicWrite.h"
#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tests/support/MarkedSets.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceOf(const fs::path& dir, int set) { return dir / ("source-" + std::to_string(set)); }

bool SwapIn(const fs::path& dir, const fs::path& zev, int set) {
  tqln::host::StagedDirectory staging;
  std::string error;
  if (!staging.Create(zev, error)) {
    std::fprintf(stderr, "table_set_swapper: %s\n", error.c_str());
    return false;
  }
  for (int position = 0; position < tqln::kTableCount; ++position) {
    const fs::path file = tqln::host::TableFilePath(SourceOf(dir, set).string(), tqln::TableNumberAt(position));
    std::error_code e;
    fs::create_hard_link(file, staging.path() / file.filename(), e);
    if (e) {
      std::fprintf(stderr, "table_set_swapper: %s: %s\n", file.c_str(), e.message().c_str());
      return false;
    }
  }
  if (!staging.SwapIn(error)) {
    std::fprintf(stderr, "table_set_swapper: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool Done() { return write(STDOUT_FILENO, "s", 1) == 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_set_swapper DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  for (int set = 0; set < tqln::test::kMarkedSetCount; ++set) tqln::test::WriteMarkedSet(SourceOf(dir, set), set);
  const fs::path zev = fs::path(tqln::host::TableFilePath((dir / "swapped").string(), tqln::kFirstTableNumber)).parent_path();
  fs::create_directories(zev.parent_path());
  int set = 0;
  if (!SwapIn(dir, zev, set) || !Done()) return 1;
  for (char request; read(STDIN_FILENO, &request, 1) == 1;) {
    set = 1 - set;
    if (!SwapIn(dir, zev, set) || !Done()) return 1;
  }
  return 0;
}
