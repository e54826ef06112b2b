// Reading a whole table set from its 35 files.
#pragma once

#include "tables/ScatterTable.h"

namespace tqln {

// Reads the 35 files below `root` into `set`, in position order, each with
// three bulk reads straight into place, all from the one ZEV folder
// (tables/TableFolder.h): a set swapped in meanwhile gives the old set or
// the new one whole. False when any file can't be opened or is shorter than
// a table; `set` may then hold part of the new data and must not be used
// until a later load succeeds.
bool LoadScatterTables(const char* root, ScatterTableSet& set);

}  // namespace tqln
