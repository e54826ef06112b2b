// Work shared among threads. A worker never lets an exception escape (that
// would end the process): it hands it to the thread that waits for it, which
// rethrows it once every worker has ended, so that an error on a worker
// reaches the user as one on the calling thread would.
#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace tqln::tool
