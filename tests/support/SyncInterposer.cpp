/*
 * Replaces fsync for the process: each call reports its file's path to the watcher in gWatcher, if
 * one is set, then returns the result of the real fsync.
 */
#include "tests/support/SyncInterposer.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

std::atomic<tqln::test::SyncWatcher> gWatcher{nullptr};

using SyncFn = int (*)(int);

}  // namespace

namespace tqln::test {

void WatchSyncs(SyncWatcher watcher) { gWatcher.store(watcher, std::memory_order_release); }

}  // namespace tqln::test

// The build hides symbols by default; this one must be seen by every library.
#define TQLN_EXPORTED __attribute__((visibility("default")))

extern "C" TQLN_EXPORTED int fsync(int fd) {
  // RTLD_NEXT skips this definition; calling fsync by name would recurse.
  static const auto real = reinterpret_cast<SyncFn>(dlsym(RTLD_NEXT, "fsync"));
  if (const tqln::test::SyncWatcher watcher = gWatcher.load(std::memory_order_acquire)) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    watcher(length > 0 ? path : "");
  }
  return real(fd);
}
