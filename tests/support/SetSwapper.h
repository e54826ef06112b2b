// Another process that swaps the two marked sets (MarkedSets.h) in and out
// of a table root while a test reads it (table_set_swapper, built with the
// tests). The test decides when each swap is asked for, and a swap is asked
// for only once the last one is done: every read overlaps at most the one
// swap in flight, so that a reader that reads a set again when its folder
// was replaced always gets one whole, however the machine is loaded.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tqln::test {

class SetSwapper {
 public:
  // Starts the swapper below `dir` and returns once set 0 is in place.
  explicit SetSwapper(const std::filesystem::path& dir);
  // Ends it: closes its input and waits for it.
  ~SetSwapper();
  SetSwapper(const SetSwapper&) = delete;
  SetSwapper& operator=(const SetSwapper&) = delete;

  // The table root whose set is swapped.
  std::filesystem::path root() const { return dir_ / "swapped"; }
  // Asks for one more swap, unless the one asked for last is not done yet;
  // never waits.
  void SwapWhenIdle();
  // Asks for one swap and waits until it is done.
  void SwapNow();
  // The swaps done so far.
  int swaps() const { return swaps_; }

 private:
  // Takes a swap's "done", waiting for it or not.
  bool TakeDone(bool wait);

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int requests_ = -1;  // its standard input
  int done_ = -1;      // its standard output
  bool pending_ = false;
  int swaps_ = 0;
};

}  // namespace tqln::test
