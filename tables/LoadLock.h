// The lock that serialises the one-time load. Statically initialised on every
// platform, so that nothing runs when the library is loaded or unloaded.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace tqln {

#if defined(_WIN32)
// A slim reader/writer lock needs no constructor, destructor or thread
// runtime, whatever thread model the compiler was built with.
class LoadLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using LoadLock = std::mutex;  // constexpr-constructed, trivially destroyed in glibc
#endif

}  // namespace tqln
