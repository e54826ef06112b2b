// Work shared among threads. A worker never lets an exception escape (that
// would end the process): it hands it to the thread that waits for it, which
// rethrows it once every worker has ended, so that an error on a worker
// reaches the user as one on the calling thread would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tqln::tool {

// Runs work(w) for w from 0 to workers - 1, each on a thread of its own, and
// waits for them all. When any throws, the exception of the lowest such w is
// rethrown here.
void RunWorkers(unsigned workers, const std::function<void(unsigned worker)>& work);

// Runs work(i) for every i below `count` on at most `threads` threads (at
// least one), each taking the next index not yet taken. An index that throws
// does not stop the others; when any throws, the exception of the lowest such
// index is rethrown here, so that the error said does not depend on timing.
void ForEachOnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t index)>& work);

// Runs make(i) for i from 0 to count - 1 on the calling thread, in order,
// and use(i) for each on up to `threads` other threads as soon as make(i)
// has returned: for items that are large and can only be made here (by a
// function that must run on this thread). make waits while `threads` + 1
// items are made and not yet used, so that few are held at once. When any
// throws, nothing more is made or used, and the exception of the lowest
// such index is rethrown here once every thread has ended.
void MakeAndUse(std::size_t count, unsigned threads, const std::function<void(std::size_t index)>& make,
                const std::function<void(std::size_t index)>& use);

// A share of something the workers use together (memory, counted in the
// work's own units) that caps how much of it they hold at once. A worker
// waits until its units fit beside those held, or until none are held: work
// larger than the whole budget runs alone, never not at all.
class SharedBudget {
 public:
  explicit SharedBudget(std::size_t units) : units_(units) {}
  void Acquire(std::size_t units);
  void Release(std::size_t units);

 private:
  const std::size_t units_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::size_t held_ = 0;
};

// Units of a SharedBudget held for a scope.
class BudgetHeld {
 public:
  BudgetHeld(SharedBudget& budget, std::size_t units) : budget_(budget), units_(units) { budget_.Acquire(units_); }
  ~BudgetHeld() { budget_.Release(units_); }
  BudgetHeld(const BudgetHeld&) = delete;
  BudgetHeld& operator=(const BudgetHeld&) = delete;

 private:
  SharedBudget& budget_;
  std::size_t units_;
};

}  // namespace tqln::tool
