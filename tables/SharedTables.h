// The process-wide table set: loaded once, by the first call that needs it,
// and read in place by every call after that.
#pragma once

#include <atomic>

#include "tables/ScatterTable.h"

namespace tqln {

namespace shared_tables {

// Every call reads the flag; after the load nothing writes near it, so
// giving it a cache line of its own keeps that read uncontended.
struct alignas(64) LoadedFlag {
  std::atomic<bool> loaded{false};
};

extern LoadedFlag gFlag;
extern ScatterTableSet gTables;

// The slow path of SharedScatterTables: takes the load lock and loads the
// set unless another thread has done so meanwhile.
const ScatterTableSet* LoadSharedScatterTables(const double* block);

}  // namespace shared_tables

// The loaded set, loading it first from the directory string in `block` if
// no call has loaded it yet. Null when that load fails; the set then stays
// not loaded and the next call tries again with its own directory string.
// Safe to call from many threads at once. Inline, so that a call after the
// load costs one read of the flag.
inline const ScatterTableSet* SharedScatterTables(const double* block) {
  if (shared_tables::gFlag.loaded.load(std::memory_order_acquire)) return &shared_tables::gTables;
  return shared_tables::LoadSharedScatterTables(block);
}

}  // namespace tqln
