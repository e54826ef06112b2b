#include "host/TableSetRead.h"

#include <cerrno>
#include <cstdio>

#include "host/AtomicWrite.h"
#include "host/PausePoint.h"
#include "host/SystemCalls.h"
#include "tables/TableFolder.h"
#include "tables/TableNumber.h"

namespace tqln::host {
namespace {

TableFileRead ReadOneTable(const TableFolder& folder, int number) {
  TableFileRead read;
  TableOpenFailure failure = TableOpenFailure::kNone;
  std::FILE* file = folder.OpenTable(number, &failure);
  if (file == nullptr) {
    read.state = failure == TableOpenFailure::kMissing      ? TableFileState::kMissing
                 : failure == TableOpenFailure::kNotRegular ? TableFileState::kNotRegular
                                                            : TableFileState::kUnreadable;
    if (read.state == TableFileState::kUnreadable) read.reason = SystemReason(errno);
    return read;
  }
  // The size of the file opened, not of what its name may name by now.
  if (!system::StreamFileSize(file, read.bytes)) {
    read.state = TableFileState::kUnreadable;
    read.reason = SystemReason(errno);
    std::fclose(file);
    return read;
  }
  std::vector<char> bytes(kTableFileBytes);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  if (got < bytes.size() && std::ferror(file)) {
    read.state = TableFileState::kUnreadable;
    read.reason = SystemReason(errno);
  } else {
    TakeTableBytes(bytes, got, read);
  }
  std::fclose(file);
  return read;
}

}  // namespace

TableSetRead ReadTableSet(const std::string& root) {
  TableSetRead set;
  const SetReadResult result = ReadFromOneFolder(root.c_str(), [&set](const TableFolder& folder) {
    set.tables.assign(kTableCount, TableFileRead{});
    bool whole = true;
    for (int position = 0; position < kTableCount; ++position) {
      TableFileRead& read = set.tables[static_cast<std::size_t>(position)];
      read = ReadOneTable(folder, TableNumberAt(position));
      whole = whole && read.state == TableFileState::kComplete;
      if (position == kTableCount / 2) PausePoint("reading");
    }
    return whole;
  });
  switch (result) {
    case SetReadResult::kWhole:
    case SetReadResult::kIncomplete:
      set.state = TableSetRead::State::kRead;
      break;
    case SetReadResult::kNoFolder:
      set.state = TableSetRead::State::kNoFolder;
      set.reason = SystemReason(errno);
      set.tables.clear();
      break;
    case SetReadResult::kKeptChanging:
      set.state = TableSetRead::State::kKeptChanging;
      set.tables.clear();
      break;
  }
  return set;
}

}  // namespace tqln::host
