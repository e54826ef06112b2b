/*
 * Runs a function once per argument, each call on a thread of its own, and comes back only after
 * the threads it started have ended. Starting stops at the first failure, so the arguments from
 * that index on are not run, while the earlier threads are still waited for before false is
 * returned.
 */
#include "tools/block-runner/Threads.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <system_error>
#include <thread>
#endif

namespace tqln::driver {

#if defined(_WIN32)

namespace {

struct Start {
  ThreadFn fn;
  void* argument;
};

DWORD WINAPI ThreadMain(LPVOID start) {
  const Start* s = static_cast<const Start*>(start);
  s->fn(s->argument);
  return 0;
}

}  // namespace

bool RunOnThreads(int count, ThreadFn fn, void* const* arguments) {
  // Sized in full before the loop: each thread is handed the address of its own element, which a
  // growing vector would move.
  std::vector<Start> starts(static_cast<std::size_t>(count));
  std::vector<HANDLE> threads;
  bool allStarted = true;
  for (int i = 0; i < count; ++i) {
    starts[i] = Start{fn, arguments[i]};
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, &starts[i], 0, nullptr);
    if (thread == nullptr) {
      allStarted = false;
      break;
    }
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return allStarted;
}

#else

bool RunOnThreads(int count, ThreadFn fn, void* const* arguments) {
  std::vector<std::thread> threads;
  bool allStarted = true;
  for (int i = 0; i < count; ++i) {
    try {
      threads.emplace_back(fn, arguments[i]);
    } catch (const std::system_error&) {
      allStarted = false;
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  return allStarted;
}

#endif

}  // namespace tqln::driver
