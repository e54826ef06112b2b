/*
 * Moves tables between disk and memory as raw bytes: the polar quantiles, the scalar and the
 * azimuth grid, back to back. Reading first settles what the path is, then passes at most one
 * table's bytes to TakeTableBytes, which decides between short and complete. Writing builds a
 * table's bytes before its file is touched, and a set is written file by file until one fails.
 */
#include "host/TableFile.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tables/TableNumber.h"
#include "tables/TablePath.h"

namespace tqln::host {

static_assert(std::endian::native == std::endian::little, "table files are little-endian");

TableFileRead ReadTableFile(const std::filesystem::path& path) {
  TableFileRead read;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    read.state = TableFileState::kMissing;
    return read;
  }
  // Only a regular file has a size worth trusting, and reading a FIFO could
  // block for ever.
  if (!std::filesystem::is_regular_file(status)) {
    read.state = TableFileState::kNotRegular;
    return read;
  }
  read.bytes = std::filesystem::file_size(path, error);
  if (error) {
    read.state = TableFileState::kUnreadable;
    read.reason = error.message();
    return read;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    read.state = TableFileState::kUnreadable;
    read.reason = std::strerror(errno);
    return read;
  }
  // Read at most one table's bytes, whatever the size said: the file may
  // change under us, and more than a table is never needed.
  std::vector<char> bytes(kTableFileBytes);
  // A short file makes the read fail, yet gcount still tells how many bytes arrived, and that
  // count decides.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  TakeTableBytes(bytes, static_cast<std::uintmax_t>(in.gcount()), read);
  return read;
}

void TakeTableBytes(const std::vector<char>& bytes, std::uintmax_t got, TableFileRead& read) {
  if (got < kTableFileBytes) {
    read.state = TableFileState::kShort;
    read.bytes = got;
    return;
  }
  read.state = TableFileState::kComplete;
  // The test keeps the unsigned subtraction from wrapping when the file has grown since its size
  // was taken: a size 8 bytes beyond a table gives 8, one below a table gives 0.
  read.trailing = read.bytes > kTableFileBytes ? read.bytes - kTableFileBytes : 0;
  std::memcpy(read.contents.polar.data(), bytes.data(), kPolarRowBytes);
  std::memcpy(&read.contents.scalar, bytes.data() + kPolarRowBytes, kScalarBytes);
  std::memcpy(read.contents.azimuth.data(), bytes.data() + kPolarRowBytes + kScalarBytes, kAzimuthGridBytes);
}

// The order and offsets must match those in TakeTableBytes, or tables would not read back.
std::vector<char> TableFileBytes(const TableContents& table) {
  std::vector<char> bytes(kTableFileBytes);
  std::memcpy(bytes.data(), table.polar.data(), kPolarRowBytes);
  std::memcpy(bytes.data() + kPolarRowBytes, &table.scalar, kScalarBytes);
  std::memcpy(bytes.data() + kPolarRowBytes + kScalarBytes, table.azimuth.data(), kAzimuthGridBytes);
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<char>& bytes, std::string& reason) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    reason = error.message();
    return false;
  }
  // Opening empties an existing file, so its former contents are lost even if the write then
  // fails.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show only here; the one test after it covers
  // opening, writing and closing.
  out.close();
  if (!out) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteTableFile(const std::filesystem::path& path, const TableContents& table, std::string& reason) {
  return WriteFileBytes(path, TableFileBytes(table), reason);
}

bool WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make,
                   std::string& reason) {
  // A failure ends the loop and leaves the files already written in place.
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const std::string path = TableFilePath(root.string(), number);
    if (path.empty()) {
      reason = "the directory name is too long for the plug-in";
      return false;
    }
    if (!WriteTableFile(path, make(number), reason)) {
      reason = path + ": " + reason;
      return false;
    }
  }
  return true;
}

std::string TableFilePath(const std::string& root, int number) {
  // Checked before the path is built, as the buffer below has a fixed size.
  if (root.size() > kMaxTableRootLength) return {};
  char path[kPathBufferBytes];
  if (!BuildTablePath(root.c_str(), number, path)) return {};
  return path;
}

}  // namespace tqln::host
