#include "host/OpenInterposer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<tqln::host::OpenWatcher> gWatcher{nullptr};

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

// The next definition of `name` after this executable's, looked up once.
template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Tells the watcher of an open and takes its mode argument, which is only
// there when the flags create a file.
mode_t Announce(const char* path, int flags, va_list args) {
  if (const tqln::host::OpenWatcher watcher = gWatcher.load(std::memory_order_acquire)) watcher(path, flags);
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The whole path of what openat opens below the folder `dir`, the folder
// named as the process's descriptor table names it; `path` itself when it is
// absolute or relative to the working directory, or the folder can't be told.
const char* PathBelow(int dir, const char* path, char (&whole)[PATH_MAX]) {
  if (dir == AT_FDCWD || path[0] == '/') return path;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t length = readlink(link, whole, sizeof whole - 1);
  if (length < 0) return path;
  const int written = std::snprintf(whole + length, sizeof whole - static_cast<std::size_t>(length), "/%s", path);
  return written < 0 || static_cast<std::size_t>(length + written) >= sizeof whole ? path : whole;
}

}  // namespace

namespace tqln::host {

void WatchOpens(OpenWatcher watcher) { gWatcher.store(watcher, std::memory_order_release); }

}  // namespace tqln::host

// The build hides symbols by default; these must be seen by every library.
#define TQLN_EXPORTED __attribute__((visibility("default")))

extern "C" {

TQLN_EXPORTED int open(const char* path, int flags, ...) {
  static const auto real = Next<OpenFn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = Announce(path, flags, args);
  va_end(args);
  return real(path, flags, mode);
}

TQLN_EXPORTED int open64(const char* path, int flags, ...) {
  static const auto real = Next<OpenFn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = Announce(path, flags, args);
  va_end(args);
  return real(path, flags, mode);
}

TQLN_EXPORTED int openat(int dir, const char* path, int flags, ...) {
  static const auto real = Next<OpenatFn>("openat");
  va_list args;
  va_start(args, flags);
  char whole[PATH_MAX];
  const mode_t mode = Announce(PathBelow(dir, path, whole), flags, args);
  va_end(args);
  return real(dir, path, flags, mode);
}

}  // extern "C"
