#include "tables/SharedTables.h"

#include "tables/LoadLock.h"
#include "tables/LoadScatterTables.h"
#include "tables/TablePath.h"

namespace tqln::shared_tables {
namespace {

LoadLock gLoadLock;

}  // namespace

LoadedFlag gFlag;
ScatterTableSet gTables;

const ScatterTableSet* LoadSharedScatterTables(const double* block) {
  LoadLockGuard guard(gLoadLock);
  // Without the lock no load is safe; the call fails and a later one retries.
  if (!guard.locked()) return nullptr;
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

}  // namespace tqln::shared_tables
