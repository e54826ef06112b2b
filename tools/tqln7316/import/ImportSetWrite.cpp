/*
 * Replaces a folder of table files through a staging folder beside it. PrepareImportSetWrite must
 * succeed first: it checks the target and fills in the paths that FinishImportSetWrite works from.
 * The second call writes each table into staging, then renames folders, so a failed write leaves
 * the existing set untouched. Both report failure by returning false with a sentence in `error`.
 */
#include "tools/tqln7316/import/ImportSetWrite.h"

#include <fmt/format.h>
#include <unistd.h>

#include "host/TableFile.h"
#include "tables/TableNumber.h"

namespace tqln::tool {

bool PrepareImportSetWrite(const std::string& root, bool force, ImportSetWrite& write, std::string& error) {
  if (root.empty()) {
    error = "The table directory must not be empty.";
    return false;
  }
  const std::string first = host::TableFilePath(root, kFirstTableNumber);
  // An empty path is taken as a name that is too long; this comes first because the folder is
  // derived from that path.
  if (first.empty()) {
    error = fmt::format("The directory name is {} characters long; the plug-in accepts at most 379.", root.size());
    return false;
  }
  write.root = root;
  write.folder = std::filesystem::path(first).parent_path();
  std::error_code ec;
  if (!force) {
    // Each position is checked, not just the first, so a partial set also needs `force`.
    for (int position = 0; position < kTableCount; ++position) {
      const std::string path = host::TableFilePath(root, TableNumberAt(position));
      if (std::filesystem::exists(path, ec)) {
        error = fmt::format("The directory {} already holds a table set ({} exists). Add --force to replace it.", root, path);
        return false;
      }
    }
  }
  if (std::filesystem::exists(write.folder, ec) && !std::filesystem::is_directory(write.folder, ec)) {
    error = fmt::format("{} is not a directory.", write.folder.string());
    return false;
  }
  // Only the parent is made here; the folder itself arrives by rename. `ec` is tested because the
  // call also returns false when the directory already exists.
  std::filesystem::create_directories(write.folder.parent_path(), ec);
  if (ec) {
    error = fmt::format("Could not create {}: {}.", write.folder.parent_path().string(), ec.message());
    return false;
  }
  // A sibling of the target, so the final rename stays within one directory; the process id keeps
  // simultaneous imports apart.
  write.staging = write.folder.parent_path() / fmt::format(".{}.import-{}", write.folder.filename().string(), getpid());
  // Leftovers under the same name must go first, since create_directory returns false for a
  // directory that already exists.
  std::filesystem::remove_all(write.staging, ec);
  if (!std::filesystem::create_directory(write.staging, ec)) {
    error = fmt::format("Could not create {}: {}.", write.staging.string(), ec.message());
    return false;
  }
  return true;
}

bool FinishImportSetWrite(ImportSetWrite& write, const std::vector<host::TableContents>& tables, std::string& error) {
  std::error_code ec;
  for (int position = 0; position < kTableCount; ++position) {
    // Only the file name is taken from the table path; the directory becomes staging. `tables`
    // must hold at least kTableCount entries, as the index is not checked.
    const std::filesystem::path file =
        write.staging / std::filesystem::path(host::TableFilePath(write.root.string(), TableNumberAt(position))).filename();
    std::string reason;
    if (!host::WriteTableFile(file, tables[static_cast<std::size_t>(position)], reason)) {
      error = fmt::format("Could not write {}: {}.", file.string(), reason);
      std::filesystem::remove_all(write.staging, ec);
      return false;
    }
  }
  // Swap: the old folder aside, the new one in, the old one away.
  const std::filesystem::path old = write.folder.parent_path() / fmt::format(".{}.old-{}", write.folder.filename().string(), getpid());
  const bool had = std::filesystem::exists(write.folder, ec);
  if (had) {
    // A rename cannot replace a directory that has files in it, so the old one has to move first.
    std::filesystem::rename(write.folder, old, ec);
    if (ec) {
      error = fmt::format("Could not move the old set aside: {}.", ec.message());
      std::filesystem::remove_all(write.staging, ec);
      return false;
    }
  }
  std::filesystem::rename(write.staging, write.folder, ec);
  if (ec) {
    error = fmt::format("Could not put the new set in place: {}.", ec.message());
    // The old set goes back under its name, with a separate code for the cleanup.
    std::error_code back;
    if (had) std::filesystem::rename(old, write.folder, back);
    std::filesystem::remove_all(write.staging, back);
    return false;
  }
  // The new set is already in place, so failing to delete the old one does not fail the import.
  if (had) std::filesystem::remove_all(old, ec);
  return true;
}

}  // namespace tqln::tool
