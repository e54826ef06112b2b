// The lock that serialises the one-time load. Statically initialised on every
// platform, so that nothing runs when the library is loaded or unloaded, and
// reporting failure by its result, so that nothing is ever thrown.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tqln {

#if defined(_WIN32)
// A slim reader/writer lock needs no constructor, destructor or thread
// runtime, and acquiring it cannot fail.
class LoadLock {
 public:
  bool Lock() {
    AcquireSRWLockExclusive(&lock_);
    return true;
  }
  void Unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
class LoadLock {
 public:
  bool Lock() { return pthread_mutex_lock(&mutex_) == 0; }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};
#endif

// Holds the lock for a scope, if it could be taken.
class LoadLockGuard {
 public:
  explicit LoadLockGuard(LoadLock& lock) : lock_(lock), locked_(lock.Lock()) {}
  ~LoadLockGuard() {
    if (locked_) lock_.Unlock();
  }
  LoadLockGuard(const LoadLockGuard&) = delete;
  LoadLockGuard& operator=(const LoadLockGuard&) = delete;
  bool locked() const { return locked_; }

 private:
  LoadLock& lock_;
  bool locked_;
};

}  // namespace tqln
