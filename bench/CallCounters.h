// Counts the heap allocations and file operations that the whole process
// makes while counting is on, the plug-in's included: the benchmark
// executable defines the allocation and file functions itself and exports
// them, so that every library loaded into it calls these.
#pragma once

namespace tqln::bench {

struct CallCounts {
  long allocations;     // malloc, calloc, realloc, aligned allocations, operator new
  long fileOperations;  // open, read, seek and close, by descriptor or stream
};

void StartCounting();
CallCounts StopCounting();

}  // namespace tqln::bench
