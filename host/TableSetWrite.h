// Writing a whole table set, all or nothing: the 35 files are written into a
// folder beside DIR's ZEV folder and swapped in for it whole, so that the
// plug-in (or a run of check) never sees a mix of old and new tables, and a
// failed or interrupted write leaves the old set as it was. Other files in
// the ZEV folder are carried over (hard links, or copies where the
// filesystem has none).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/AtomicWrite.h"
#include "host/TableContents.h"

namespace tqln::host {

struct TableSetWrite {
  std::filesystem::path folder;  // the ZEV folder, links followed
  std::vector<std::filesystem::path> carried;  // other entries of the folder
  StagedDirectory staging;
};

// Checks everything that can be checked before the tables are built, and
// makes the staging folder: false with a sentence in `error` when the set
// can't or must not be written (a set is there and `force` is not given,
// something other than a file stands in a table file's place, or the folder
// holds a directory that can't be carried over).
bool PrepareTableSetWrite(const std::string& root, bool force, TableSetWrite& write, std::string& error);

// A file that belongs to the set (a record of how it was made, say): written
// into the staging folder beside the tables and swapped in with them, in
// place of a file of the same name in the old folder.
struct SetFile {
  std::string name;
  std::string bytes;
};

// Writes the 35 tables (by position) and `files` into the staging folder and
// swaps it in.
bool FinishTableSetWrite(TableSetWrite& write, const std::vector<TableContents>& tables, std::string& error,
                         const std::vector<SetFile>& files = {});

}  // namespace tqln::host
