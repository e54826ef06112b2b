/*
 * Replaces the process's allocation and file functions with wrappers that add to a shared counter
 * and then forward to the real ones. Allocation wrappers reach glibc through its __libc_ names,
 * file wrappers through a pointer looked up on first use, and opens by descriptor arrive through a
 * callback. Counters rise only while the flag that StartCounting sets is on, so setup work outside
 * that window stays out of the totals.
 */
#include "bench/CallCounters.h"

#include "host/OpenInterposer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

// The allocator proper stays glibc's; these entry points count and forward.
extern "C" {
// Looking malloc up with dlsym could itself allocate and re-enter the wrapper; these names need no
// lookup.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Constant-initialised, so wrappers called before any static constructor has run already find
// counting off.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gFileOperations{0};

// Touches only atomics, so it cannot allocate and re-enter malloc.
void CountAllocation() {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

void CountFileOperation() {
  if (gCounting.load(std::memory_order_relaxed)) gFileOperations.fetch_add(1, std::memory_order_relaxed);
}

// The next definition of `name` after this executable's, looked up once.
template <class Fn>
Fn Next(Fn& cached, const char* name) {
  // RTLD_NEXT skips this executable's own definition, which would otherwise call itself without
  // end.
  if (cached == nullptr) cached = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  return cached;
}

}  // namespace

namespace tqln::bench {

void StartCounting() {
  // Opens by descriptor are watched by the host side's own interposer.
  host::WatchOpens([](const char*, int) { CountFileOperation(); });
  // Both counters are cleared before the flag goes up, so the reset cannot wipe a count that
  // belongs to the new window.
  gAllocations.store(0);
  gFileOperations.store(0);
  gCounting.store(true);
}

CallCounts StopCounting() {
  // A thread already past its flag check may still add one after this, so the totals are exact
  // only when other threads are idle.
  gCounting.store(false);
  return CallCounts{gAllocations.load(), gFileOperations.load()};
}

}  // namespace tqln::bench

// The build hides symbols by default; these must be seen by every library.
#define TQLN_EXPORTED __attribute__((visibility("default")))

extern "C" {

TQLN_EXPORTED void* malloc(std::size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}

TQLN_EXPORTED void* calloc(std::size_t count, std::size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}

TQLN_EXPORTED void* realloc(void* pointer, std::size_t size) {
  CountAllocation();
  return __libc_realloc(pointer, size);
}

TQLN_EXPORTED void* aligned_alloc(std::size_t alignment, std::size_t size) {
  CountAllocation();
  return __libc_memalign(alignment, size);
}

TQLN_EXPORTED int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  CountAllocation();
  // Alignment 24 is a multiple of 8, yet 24 & 23 = 16, so it is refused, while 16 & 15 = 0 passes.
  // A refused request has been counted already, and *out stays untouched on either error.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

using FopenFn = std::FILE* (*)(const char*, const char*);
using FreadFn = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
using FseekFn = int (*)(std::FILE*, long, int);
using FcloseFn = int (*)(std::FILE*);
using ReadFn = ssize_t (*)(int, void*, std::size_t);
using CloseFn = int (*)(int);

static FopenFn gFopen, gFopen64;
static FreadFn gFread;
static FseekFn gFseek;
static FcloseFn gFclose;
static ReadFn gRead;
static CloseFn gClose;

TQLN_EXPORTED std::FILE* fopen(const char* path, const char* mode) {
  CountFileOperation();
  return Next(gFopen, "fopen")(path, mode);
}

TQLN_EXPORTED std::FILE* fopen64(const char* path, const char* mode) {
  CountFileOperation();
  return Next(gFopen64, "fopen64")(path, mode);
}

// One call is one operation, whatever its byte count.
TQLN_EXPORTED std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
  CountFileOperation();
  return Next(gFread, "fread")(buffer, size, count, file);
}

TQLN_EXPORTED int fseek(std::FILE* file, long offset, int whence) {
  CountFileOperation();
  return Next(gFseek, "fseek")(file, offset, whence);
}

TQLN_EXPORTED int fclose(std::FILE* file) {
  CountFileOperation();
  return Next(gFclose, "fclose")(file);
}

TQLN_EXPORTED ssize_t read(int fd, void* buffer, std::size_t count) {
  CountFileOperation();
  return Next(gRead, "read")(fd, buffer, count);
}

TQLN_EXPORTED int close(int fd) {
  CountFileOperation();
  return Next(gClose, "close")(fd);
}

}  // extern "C"

// operator new reaches malloc too, but counting it here keeps the count right
// even for a standard library whose operator new does not.
TQLN_EXPORTED void* operator new(std::size_t size) {
  CountAllocation();
  // A size of 0 becomes 1 because operator new must return a non-null pointer. Going to
  // __libc_malloc directly, not through malloc above, keeps one new from counting twice.
  if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) return pointer;
  throw std::bad_alloc();
}

TQLN_EXPORTED void* operator new[](std::size_t size) { return operator new(size); }

// Memory from operator new is glibc malloc memory, so free can release it; releases are not
// counted.
TQLN_EXPORTED void operator delete(void* pointer) noexcept { std::free(pointer); }
TQLN_EXPORTED void operator delete[](void* pointer) noexcept { std::free(pointer); }
TQLN_EXPORTED void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
TQLN_EXPORTED void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }
