#include "host/TableSetWrite.h"

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "host/PausePoint.h"
#include "host/SystemCalls.h"
#include "host/TableFile.h"
#include "tables/TableNumber.h"

namespace tqln::host {
namespace fs = std::filesystem;

namespace {

std::set<std::string> TableFileNames() {
  std::set<std::string> names;
  for (int position = 0; position < kTableCount; ++position) {
    names.insert(fs::path(TableFilePath("", TableNumberAt(position))).filename().string());
  }
  return names;
}


// Written data on disk before the swap, so that a crash after it can't
// leave empty files in the new set's place.
bool SyncFile(const fs::path& path, std::string& error) {
  if (system::SyncFile(path)) return true;
  error = fmt::format("{} could not be written: {}", path.string(), SystemReason(errno));
  return false;
}

// The first table file in `folder`, or empty.
fs::path TableFileIn(const fs::path& folder, const std::set<std::string>& tables) {
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(folder, e)) {
    if (tables.count(entry.path().filename().string())) return entry.path();
  }
  return {};
}

// Whether an entry is one the new set takes with it as it is: a file or a link.
bool Carriable(const fs::file_status& status) { return fs::is_regular_file(status) || fs::is_symlink(status); }

// A file or link of the old folder into the staging folder, as a hard link
// (the same file) where the filesystem has them, else as a copy.
bool CarryOver(const fs::path& other, const fs::path& copy, std::string& error) {
  std::error_code e;
  if (fs::is_symlink(other, e)) {
    fs::copy_symlink(other, copy, e);
  } else {
    fs::create_hard_link(other, copy, e);
    if (e) {
      e.clear();
      fs::copy_file(other, copy, e);
    }
  }
  if (!e) return true;
  error = fmt::format("{} could not be carried over: {}", other.string(), e.message());
  return false;
}

// What the swap left in the old folder. The tool's own files and the
// temporaries go, and so does what was carried over (the new folder holds
// it); anything that arrived after the folder was listed is moved into the
// new folder. Nothing else is removed: the folder goes once it is empty,
// else it is named beside ZEV as no temporary is, and `kept` says where.
void ClearOldFolder(const fs::path& old, const std::set<std::string>& own, const std::set<std::string>& carried,
                    TableSetWrite& w) {
  std::error_code e;
  // A read-only folder (the user's choice, which the new one keeps) can be
  // emptied by its owner once it is writable again.
  fs::permissions(old, fs::perms::owner_write, fs::perm_options::add, e);
  for (const auto& entry : fs::directory_iterator(old, e)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (own.count(name) || carried.count(name)) {
      fs::remove(entry.path(), ignored);
    } else if (IsTemporaryName(name)) {
      // A writer that still runs can't put it in place any more: the name
      // it renames it to lies in the new folder now.
      fs::remove_all(entry.path(), ignored);
    } else if (fs::symlink_status(w.folder / name, ignored).type() == fs::file_type::not_found) {
      system::Rename(entry.path(), w.folder / name);
    }
  }
  std::error_code notEmpty;
  if (fs::remove(old, notEmpty)) return;
  const fs::path named = w.folder.parent_path() / fmt::format("{}.kept-{}", w.folder.filename().string(), system::ProcessId());
  const fs::path place = system::Rename(old, named) ? named : old;
  w.kept = fmt::format("Files that arrived in {} while the set was written could not go into the new set; they are in {}.",
                       w.folder.string(), place.string());
}

}  // namespace

bool PrepareTableSetWrite(const std::string& root, bool force, TableSetWrite& w, std::string& error) {
  w.folder = fs::path(TableFilePath(root, kFirstTableNumber)).parent_path();
  w.force = force;
  std::error_code e;
  // The set takes the folder's place whole; the folder a link leads to is
  // not the one named, and is not replaced.
  if (fs::is_symlink(w.folder, e)) {
    const fs::path target = fs::read_symlink(w.folder, e);
    error = fmt::format("{} is a link to {}; a table set is written by replacing the ZEV folder whole, and a folder "
                        "reached through a link is not replaced. Nothing was written; give a DIR whose ZEV is a folder.",
                        w.folder.string(), target.string());
    return false;
  }
  const fs::file_status status = fs::status(w.folder, e);
  if (fs::exists(status) && !fs::is_directory(status)) {
    error = fmt::format("{} is a file, not a folder; move it away first.", w.folder.string());
    return false;
  }
  if (fs::is_directory(status)) {
    const std::set<std::string> tables = TableFileNames();
    for (const auto& entry : fs::directory_iterator(w.folder, e)) {
      const std::string name = entry.path().filename().string();
      const fs::file_status s = entry.symlink_status();
      if (tables.count(name)) {
        if (!force) {
          error = fmt::format("The directory {} already holds a table set ({} exists). Add --force to overwrite it.", root,
                              entry.path().string());
          return false;
        }
        // Files and links are replaced; anything else may hold someone's data.
        if (!Carriable(s)) {
          error = fmt::format("{} is a {}, not a table file; a new set replaces files only. Nothing was written; move "
                              "it away and run again.",
                              entry.path().string(), fs::is_directory(s) ? "directory" : "special file");
          return false;
        }
        continue;
      }
      if (!IsTemporaryName(name) && !Carriable(s)) {
        error = fmt::format("{} holds {}, a {}, which a new set can't carry over when it replaces the {} folder whole. "
                            "Nothing was written; move it away and run again.",
                            w.folder.string(), entry.path().string(), fs::is_directory(s) ? "folder" : "special file",
                            w.folder.filename().string());
        return false;
      }
    }
    if (e) {
      error = fmt::format("{} can't be read: {}", w.folder.string(), e.message());
      return false;
    }
    w.mode = status.permissions();
  }
  fs::create_directories(w.folder.parent_path(), e);
  if (e) {
    error = fmt::format("{} can't be made: {}", w.folder.parent_path().string(), e.message());
    return false;
  }
  RemoveStaleTemporaries(w.folder);
  // The staging folder is made with the usual mode, writable, whatever the
  // old folder's: that is given to it once the tables are in.
  if (!w.staging.Create(w.folder, error)) return false;
  PausePoint("staged");
  return true;
}

bool FinishTableSetWrite(TableSetWrite& w, const std::vector<TableContents>& tables, const ManifestSource& made,
                         std::string& error) {
  const std::string unchanged = fmt::format(" Nothing was changed in {}.", w.folder.string());
  std::string manifest;
  try {
    manifest = ManifestText(made, tables);
  } catch (const std::runtime_error& e) {
    error = fmt::format("{} could not be written: {}.{}", (w.folder / kManifestName).string(), e.what(), unchanged);
    return false;
  }
  // An interrupt waits the few milliseconds of the write: removing the
  // staging folder while files are still being made in it would leave some.
  UninterruptedSection section;
  for (int position = 0; position < kTableCount; ++position) {
    const fs::path name = fs::path(TableFilePath("", TableNumberAt(position))).filename();
    const fs::path path = w.staging.path() / name;
    std::string reason;
    if (!WriteTableFile(path, tables[static_cast<std::size_t>(position)], reason)) {
      error = fmt::format("{} could not be written: {}.{}", (w.folder / name).string(), reason, unchanged);
      return false;
    }
    if (!SyncFile(path, error)) return false;
    if (position == kTableCount / 2) PausePoint("writing");
  }
  {
    const fs::path path = w.staging.path() / kManifestName;
    std::string reason;
    if (!WriteFileBytes(path, std::vector<char>(manifest.begin(), manifest.end()), reason)) {
      error = fmt::format("{} could not be written: {}.{}", (w.folder / kManifestName).string(), reason, unchanged);
      return false;
    }
    if (!SyncFile(path, error)) return false;
  }
  // The set's own files, the tables and the manifest just written into the
  // staging folder: their old copies are not carried over but removed, so
  // that a manifest never outlives the tables it names.
  std::set<std::string> own = TableFileNames();
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(w.staging.path(), e)) own.insert(entry.path().filename().string());
  e.clear();
  // What the folder holds now, not when the run began: a file the user added
  // meanwhile goes with the set. A directory that arrived meanwhile is moved
  // over after the swap.
  std::set<std::string> carried;
  if (fs::is_directory(fs::symlink_status(w.folder, e))) {
    for (const auto& entry : fs::directory_iterator(w.folder, e)) {
      const std::string name = entry.path().filename().string();
      if (own.count(name) || IsTemporaryName(name) || !Carriable(entry.symlink_status())) continue;
      if (!CarryOver(entry.path(), w.staging.path() / name, error)) {
        error += "." + unchanged;
        return false;
      }
      carried.insert(name);
    }
    if (e) {
      error = fmt::format("{} can't be read: {}.{}", w.folder.string(), e.message(), unchanged);
      return false;
    }
  }
  if (w.mode) fs::permissions(w.staging.path(), *w.mode, e);
  // "Only with --force" holds at the swap too: a set another writer put in
  // place while this one built is looked for once it is out of the way,
  // where nothing can replace it any more, and put back.
  const std::set<std::string> tableNames = TableFileNames();
  bool refused = false;
  const auto mayReplace = [&](const fs::path& old) -> std::string {
    const fs::path table = w.force ? fs::path() : TableFileIn(old, tableNames);
    if (table.empty()) return {};
    refused = true;
    return fmt::format("{} now holds a table set ({} is there), written while this run built its own; it is kept.{} "
                       "Add --force to overwrite it.",
                       w.folder.string(), (w.folder / table.filename()).string(), unchanged);
  };
  fs::path old;
  if (!w.staging.SwapIn(error, &old, mayReplace)) {
    if (!refused) error += "." + unchanged;
    return false;
  }
  if (!old.empty()) ClearOldFolder(old, own, carried, w);
  return true;
}

}  // namespace tqln::host
