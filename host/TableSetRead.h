// A whole table set read as the plug-in loads it: the 35 files from the one
// ZEV folder they lie in (tables/TableFolder.h), so that a set swapped in
// meanwhile gives the old set or the new one, never a mix. Each file is
// read as ReadTableFile reads one: what it found, not a failure.
#pragma once

#include <string>
#include <vector>

#include "host/TableFile.h"

namespace tqln::host {

struct TableSetRead {
  enum class State {
    kRead,          // the files were read, each with what it holds
    kNoFolder,      // the ZEV folder could not be opened: `reason`
    kKeptChanging,  // another set was swapped in during every read of it
  };
  State state = State::kNoFolder;
  std::string reason;
  std::vector<TableFileRead> tables;  // by position, 35 of them when read
};

// The set below the table root `root`.
TableSetRead ReadTableSet(const std::string& root);

}  // namespace tqln::host
