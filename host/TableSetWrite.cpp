#include "host/TableSetWrite.h"

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "host/SystemCalls.h"
#include "host/TableFile.h"
#include "tables/TableNumber.h"

namespace tqln::host {
namespace fs = std::filesystem;

namespace {

std::set<std::string> TableFileNames(const std::string& root) {
  std::set<std::string> names;
  for (int position = 0; position < kTableCount; ++position) {
    names.insert(fs::path(TableFilePath(root, TableNumberAt(position))).filename().string());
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

}  // namespace

bool PrepareTableSetWrite(const std::string& root, bool force, TableSetWrite& w, std::string& error) {
  w.folder = fs::path(TableFilePath(root, kFirstTableNumber)).parent_path();
  std::error_code e;
  // A ZEV that links elsewhere is written where it points: the link stays.
  if (fs::is_symlink(w.folder, e)) {
    w.folder = fs::canonical(w.folder, e);
    if (e) {
      error = fmt::format("{} is a link that leads nowhere: {}", fs::path(TableFilePath(root, kFirstTableNumber)).parent_path().string(),
                          e.message());
      return false;
    }
  }
  const fs::file_status status = fs::status(w.folder, e);
  if (fs::exists(status) && !fs::is_directory(status)) {
    error = fmt::format("{} is a file, not a folder; move it away first.", w.folder.string());
    return false;
  }
  if (fs::is_directory(status)) {
    const std::set<std::string> tables = TableFileNames(root);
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
        if (!fs::is_regular_file(s) && !fs::is_symlink(s)) {
          error = fmt::format("{} is a {}, not a table file; make-tables replaces files only. Nothing was written; move "
                              "it away and run again.",
                              entry.path().string(), fs::is_directory(s) ? "directory" : "special file");
          return false;
        }
        continue;
      }
      if (!fs::is_regular_file(s) && !fs::is_symlink(s)) {
        error = fmt::format("{} holds {}, which make-tables can't carry over when it replaces the folder whole. Nothing "
                            "was written; move it away and run again.",
                            w.folder.string(), entry.path().string());
        return false;
      }
      w.carried.push_back(entry.path());
    }
    if (e) {
      error = fmt::format("{} can't be read: {}", w.folder.string(), e.message());
      return false;
    }
  }
  fs::create_directories(w.folder.parent_path(), e);
  if (e) {
    error = fmt::format("{} can't be made: {}", w.folder.parent_path().string(), e.message());
    return false;
  }
  RemoveStaleTemporaries(w.folder);
  if (!w.staging.Create(w.folder, error)) return false;
  // The new folder gets the old one's permissions.
  if (fs::is_directory(status)) fs::permissions(w.staging.path(), status.permissions(), e);
  return true;
}

bool FinishTableSetWrite(TableSetWrite& w, const std::vector<TableContents>& tables, std::string& error,
                         const std::vector<SetFile>& files) {
  // An interrupt waits the few milliseconds of the write: removing the
  // staging folder while files are still being made in it would leave some.
  UninterruptedSection section;
  for (int position = 0; position < kTableCount; ++position) {
    const fs::path name = fs::path(TableFilePath("", TableNumberAt(position))).filename();
    const fs::path path = w.staging.path() / name;
    std::string reason;
    if (!WriteTableFile(path, tables[static_cast<std::size_t>(position)], reason)) {
      error = fmt::format("{} could not be written: {}. Nothing was changed in {}.", (w.folder / name).string(), reason,
                          w.folder.string());
      return false;
    }
    if (!SyncFile(path, error)) return false;
  }
  std::set<std::string> written;
  for (const SetFile& file : files) {
    const fs::path path = w.staging.path() / file.name;
    std::string reason;
    if (!WriteFileBytes(path, std::vector<char>(file.bytes.begin(), file.bytes.end()), reason)) {
      error = fmt::format("{} could not be written: {}. Nothing was changed in {}.", (w.folder / file.name).string(), reason,
                          w.folder.string());
      return false;
    }
    if (!SyncFile(path, error)) return false;
    written.insert(file.name);
  }
  for (const fs::path& other : w.carried) {
    // The old set's own file of that name is replaced, not carried over.
    if (written.count(other.filename().string())) continue;
    const fs::path copy = w.staging.path() / other.filename();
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
    if (e) {
      error = fmt::format("{} could not be carried over: {}. Nothing was changed in {}.", other.string(), e.message(),
                          w.folder.string());
      return false;
    }
  }
  if (!w.staging.SwapIn(error)) {
    error += fmt::format(". Nothing was changed in {}.", w.folder.string());
    return false;
  }
  return true;
}

}  // namespace tqln::host
