// The process-wide table set: loaded once, by the first call that needs it,
// and read in place by every call after that.
#pragma once

#include "tables/ScatterTable.h"

namespace tqln {

// The loaded set, loading it first from the directory string in `block` if
// no call has loaded it yet. Null when that load fails; the set then stays
// not loaded and the next call tries again with its own directory string.
// Safe to call from many threads at once.
const ScatterTableSet* SharedScatterTables(const double* block);

}  // namespace tqln
