// Writing a whole table set, all or nothing: the 35 files and the set's
// manifest are written into a folder beside DIR's ZEV folder and swapped in
// for it whole, so that the plug-in (or a run of check) never sees a mix of
// old and new tables, and a failed or interrupted write leaves the old set
// as it was. The other files in the ZEV folder at the moment of the swap are
// carried over (hard links, or copies where the filesystem has none);
// temporaries of the tool's writers never are, nor the old copies of the
// set's own files, the tables and the manifest. Of the old folder only
// those are removed, and the folder itself once it is empty. A ZEV that is a
// link is refused: the folder it leads to is not the one named, and is not
// replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/AtomicWrite.h"
#include "host/SetManifest.h"
#include "host/TableContents.h"

namespace tqln::host {

struct TableSetWrite {
  std::filesystem::path folder;  // the ZEV folder
  bool force = false;            // whether a set there may be replaced
  std::optional<std::filesystem::perms> mode;  // the old folder's, given to the new one after it is written
  StagedDirectory staging;
  // After the swap: where files that could not go into the new folder were
  // left, and a sentence that says so; empty when nothing was left.
  std::string kept;
};

// Checks everything that can be checked before the tables are built, and
// makes the staging folder: false with a sentence in `error` when the set
// can't or must not be written (a set is there and `force` is not given,
// ZEV is a link, something other than a file stands in a table file's
// place, or the folder holds a directory that can't be carried over).
bool PrepareTableSetWrite(const std::string& root, bool force, TableSetWrite& write, std::string& error);

// Writes the 35 tables (by position) and their manifest, made from `made`,
// into the staging folder, carries over what the ZEV folder holds by then
// (not the old copies of the set's own files), and swaps it in. Without
// `force`, a set that another writer put in place meanwhile is checked for
// at the swap itself, and kept: false, with a sentence in `error`, and
// nothing replaced.
bool FinishTableSetWrite(TableSetWrite& write, const std::vector<TableContents>& tables, const ManifestSource& made,
                         std::string& error);

}  // namespace tqln::host
