// The ZEV folder of a table set, opened once for a whole read of the set, so
// that the read gets one set even while a writer swaps another in. A writer
// replaces the folder whole (a new folder takes its name), never the files
// in it; a reader that opens the 35 files by path, one after another, can
// take some from the old folder and the rest from the new one.
//
// On POSIX the folder is opened once and each file is opened relative to
// it: every file comes from that one folder, whatever happens to its name.
// Windows opens no file relative to a folder through the C runtime, so there
// the files are opened by path, and the folder's identity (its volume and
// file index) is taken before and compared after: a read whose folder was
// replaced meanwhile is made again. The folder stays open throughout, so
// that its identity can't pass to a new folder while the read runs.
//
// Nothing here allocates or throws: the plug-in's load uses it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tables/TableNumber.h"
#include "tables/TablePath.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tqln {

// Why a file of the folder could not be opened.
enum class TableOpenFailure {
  kNone,
  kMissing,     // no such file
  kNotRegular,  // a directory, a pipe or a device in its place
  kUnreadable,  // there, but it can't be opened; errno says why
};

class TableFolder {
 public:
  // Where every file opened comes from the one folder opened, however its
  // name changes meanwhile; else Replaced() tells whether it changed.
#if defined(_WIN32)
  static constexpr bool kFilesFromTheFolderOpened = false;
#else
  static constexpr bool kFilesFromTheFolderOpened = true;
#endif

  TableFolder() = default;
  ~TableFolder() { Close(); }
  TableFolder(const TableFolder&) = delete;
  TableFolder& operator=(const TableFolder&) = delete;

  // Opens the ZEV folder below `root`, which must outlive the object. False
  // (errno set) when the table paths below `root` would not fit the path
  // buffer, or the folder can't be opened or is not a folder.
  bool Open(const char* root);
  // Opens the file of table `number` for reading in binary: null, with
  // `failure` (when given) and errno saying why, when it can't be opened or
  // is not a regular file. The stream is the caller's to close.
  std::FILE* OpenTable(int number, TableOpenFailure* failure = nullptr) const;
  // Whether the folder's path names another folder now, or none: a set was
  // swapped in while the files were read.
  bool Replaced() const;

 private:
  void Close();

  const char* root_ = nullptr;
  char folder_[kPathBufferBytes] = {};  // the folder's path
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION identity_ = {};
#else
  int descriptor_ = -1;
#endif
};

// How many times a read of a set is made when other sets were swapped in
// while it ran; a writer that swaps faster than a set is read makes it fail.
constexpr int kSetReadAttempts = 4;

enum class SetReadResult {
  kWhole,         // every file read came from the one folder
  kIncomplete,    // some file was not read whole, in a folder not replaced meanwhile
  kNoFolder,      // the folder can't be opened (errno says why)
  kKeptChanging,  // another set was swapped in during every attempt
};

// Reads the files of the set below `root` from one folder: `readFiles`,
// given the opened folder, reads them and gives true when it read every
// file it needs whole. A read that missed a file while a set was swapped in
// (the writer had already cleared the old folder, or put the new one in
// place by two renames) is made again, from the folder then in place; on
// Windows, so is one whose files may have come from two folders.
template <class ReadFiles>
SetReadResult ReadFromOneFolder(const char* root, ReadFiles&& readFiles) {
  for (int attempt = 0; attempt < kSetReadAttempts; ++attempt) {
    TableFolder folder;
    if (!folder.Open(root)) return SetReadResult::kNoFolder;
    const bool whole = readFiles(static_cast<const TableFolder&>(folder));
    if (whole && TableFolder::kFilesFromTheFolderOpened) return SetReadResult::kWhole;
    if (!folder.Replaced()) return whole ? SetReadResult::kWhole : SetReadResult::kIncomplete;
  }
  return SetReadResult::kKeptChanging;
}

}  // namespace tqln
