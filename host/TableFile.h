// Reading and writing table files and whole table sets without trusting
// what is on disk: the reader looks before it reads, never reads past the
// table's bytes and reports what it found instead of failing; the writers
// report the system's reason when they fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/TableContents.h"

namespace tqln::host {

enum class TableFileState {
  kComplete,    // a whole table was read; trailing bytes may follow
  kMissing,     // no such file
  kNotRegular,  // a directory or a device, say
  kUnreadable,  // exists but can't be opened or read
  kShort,       // fewer bytes than a table
};

struct TableFileRead {
  TableFileState state = TableFileState::kMissing;
  std::uintmax_t bytes = 0;     // size found on disk
  std::uintmax_t trailing = 0;  // bytes after the table, ignored by the plug-in
  std::string reason;           // the system's words when it can't be read
  TableContents contents;       // meaningful when state is kComplete
};

TableFileRead ReadTableFile(const std::filesystem::path& path);

// Completes `read`, whose `bytes` holds the file's size, from the first
// `got` bytes of the file (at most a table's, in `bytes`): short, or
// complete with its contents and the bytes that trail the table.
void TakeTableBytes(const std::vector<char>& bytes, std::uintmax_t got, TableFileRead& read);

// The table in the plug-in's layout, exactly kTableFileBytes long.
std::vector<char> TableFileBytes(const TableContents& table);

// Writes `bytes` as the whole file at `path`, creating its folder; false with
// the system's reason on failure.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<char>& bytes, std::string& reason);

// Writes one table in the plug-in's layout; false with `reason` on failure.
bool WriteTableFile(const std::filesystem::path& path, const TableContents& table, std::string& reason);

// Writes the 35 files of a set below `root`, the contents of each chosen by
// its number; false with `reason` at the first file that fails.
bool WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make,
                   std::string& reason);

// The file of table `number` below the table root `root`, named exactly as
// the plug-in builds it. Empty when the root is too long for the plug-in.
std::string TableFilePath(const std::string& root, int number);

}  // namespace tqln::host
