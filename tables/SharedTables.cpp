#include "tables/SharedTables.h"

#include <atomic>
#include <mutex>

#include "tables/LoadLock.h"
#include "tables/LoadScatterTables.h"
#include "tables/TablePath.h"

namespace tqln {
namespace {

// Every call reads the flag; after the load nothing writes near it, so
// giving it a cache line of its own keeps that read uncontended.
struct alignas(64) LoadedFlag {
  std::atomic<bool> loaded{false};
};

LoadedFlag gFlag;
LoadLock gLoadLock;
ScatterTableSet gTables;

}  // namespace

const ScatterTableSet* SharedScatterTables(const double* block) {
  if (gFlag.loaded.load(std::memory_order_acquire)) return &gTables;
  std::lock_guard<LoadLock> guard(gLoadLock);
  // Another thread may have finished the load while this one waited.
  if (gFlag.loaded.load(std::memory_order_relaxed)) return &gTables;
  char root[kTableRootBytes];
  if (!CopyTableRoot(block, root)) return nullptr;
  // A failed load may leave part of the new data in place; no call reads it,
  // since the flag stays false until a load completes.
  if (!LoadScatterTables(root, gTables)) return nullptr;
  gFlag.loaded.store(true, std::memory_order_release);
  return &gTables;
}

}  // namespace tqln
