/*
 * Spreads work over threads and brings an exception thrown on one back to the calling thread.
 * Everything that takes indexes from a shared source runs on RunWorkers, which joins its threads
 * before it rethrows; ForEachOnThreads shares an atomic counter, MakeAndUse a queue guarded by one
 * mutex and condition variable. SharedBudget stands apart: callers acquire units before their work
 * and release the same number after it.
 */
#include "tools/tqln7316/parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

namespace tqln::tool {
namespace {

// The first exception held, rethrown.
void RethrowFirst(const std::vector<std::exception_ptr>& failures) {
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

void RunWorkers(unsigned workers, const std::function<void(unsigned worker)>& work) {
  std::vector<std::exception_ptr> failures(workers);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  const auto joinAll = [&threads] {
    for (std::thread& thread : threads) thread.join();
  };
  for (unsigned w = 0; w < workers; ++w) {
    try {
      threads.emplace_back([&work, &failures, w] {
        try {
          work(w);
        } catch (...) {
          // Each worker writes only its own slot and the slots are read after the join, so no lock
          // is needed.
          failures[w] = std::current_exception();
        }
      });
    } catch (...) {
      // No thread to be had (the system's limit): those started end first,
      // since a thread destroyed while it runs ends the process.
      joinAll();
      throw;
    }
  }
  joinAll();
  RethrowFirst(failures);
}

void ForEachOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t index)>& work) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  // Never more workers than items, and never none: 8 threads for 3 items give 3 workers, and a
  // count of 0 gives one, which finds index 0 out of range and ends.
  const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1)));
  RunWorkers(workers, [&](unsigned) {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  });
  RethrowFirst(failures);
}

void MakeAndUse(std::size_t count, unsigned threads, const std::function<void(std::size_t index)>& make,
                const std::function<void(std::size_t index)>& use) {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> made;  // made, waiting to be used
  std::size_t held = 0;          // made and not yet used up
  bool finished = false, failed = false;
  std::vector<std::exception_ptr> failures(count);
  std::exception_ptr poolFailure;
  const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1)));
  const std::size_t most = workers + std::size_t{1};
  const auto fail = [&](std::exception_ptr failure, std::exception_ptr& into) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      into = std::move(failure);
      failed = true;
    }
    changed.notify_all();
  };
  // RunWorkers blocks until its workers end, so it gets a thread of its own and leaves the calling
  // thread free to make.
  std::thread pool([&] {
    try {
      RunWorkers(workers, [&](unsigned) {
        for (;;) {
          std::size_t i = 0;
          bool skip = false;
          {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !made.empty() || finished; });
            // Finished alone does not end a worker: it leaves only once the queue is empty too.
            if (made.empty()) return;
            i = made.front();
            made.pop_front();
            // After a failure items are still taken off the queue, but no longer used.
            skip = failed;
          }
          if (!skip) {
            try {
              use(i);
            } catch (...) {
              fail(std::current_exception(), failures[i]);
            }
          }
          {
            const std::lock_guard<std::mutex> lock(mutex);
            // Counted down only after the use has ended, so an item in use still fills a place in
            // the limit.
            --held;
          }
          changed.notify_all();
        }
      });
    } catch (...) {
      // No thread to be had: what was made is not used, and making stops.
      fail(std::current_exception(), poolFailure);
    }
  });
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return held < most || failed; });
      if (failed) break;
    }
    try {
      make(i);
    } catch (...) {
      fail(std::current_exception(), failures[i]);
      break;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++held;
      made.push_back(i);
    }
    changed.notify_all();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // Set after a break as well: workers waiting on an empty queue would otherwise never wake, and
    // the join would hang.
    finished = true;
  }
  changed.notify_all();
  pool.join();
  if (poolFailure) std::rethrow_exception(poolFailure);
  RethrowFirst(failures);
}

void SharedBudget::Acquire(std::size_t units) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a budget of 10, a request for 15 enters when nothing is held; a request for 1 then waits,
  // as 16 exceeds 10.
  released_.wait(lock, [&] { return held_ == 0 || held_ + units <= units_; });
  held_ += units;
}

void SharedBudget::Release(std::size_t units) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ -= units;
  }
  // Waiters ask for different amounts, so all wake and each tests whether its own fits.
  released_.notify_all();
}

}  // namespace tqln::tool
