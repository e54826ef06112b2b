#include "tools/tqln7316/parallel/Workers.h"

#include <algorithm>
#include <atomic>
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

void SharedBudget::Acquire(std::size_t units) {
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [&] { return held_ == 0 || held_ + units <= units_; });
  held_ += units;
}

void SharedBudget::Release(std::size_t units) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ -= units;
  }
  released_.notify_all();
}

}  // namespace tqln::tool
