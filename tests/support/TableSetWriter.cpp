/*
 * Wraps the host's table writers, turning an empty path or a false result into an exception that
 * carries the reason.
 */
#include "tests/support/TableSetWriter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "host/TableFile.h"

namespace tqln::test {

std::filesystem::path TablePathFor(const std::filesystem::path& root, int number) {
  const std::string path = host::TableFilePath(root.string(), number);
  if (path.empty()) throw std::runtime_error("table root too long: " + root.string());
  return path;
}

void WriteTableFile(const std::filesystem::path& path, const TableContents& table, std::size_t bytes) {
  std::vector<char> data = host::TableFileBytes(table);
  // A smaller count cuts the tail off the serialized table, and a larger one appends 0x5a bytes.
  data.resize(bytes, '\x5a');  // padding the plug-in must ignore
  std::string reason;
  if (!host::WriteFileBytes(path, data, reason)) throw std::runtime_error("cannot write " + path.string() + ": " + reason);
}

void WriteTableSet(const std::filesystem::path& root, const std::function<TableContents(int number)>& make) {
  std::string reason;
  if (!host::WriteTableSet(root, make, reason)) throw std::runtime_error("cannot write the set: " + reason);
}

void WriteTableSet(const std::filesystem::path& root, const TableContents& every) {
  // Every number gets its own copy of the same contents; the reference capture relies on make
  // being called only during this call.
  WriteTableSet(root, [&](int) { return every; });
}

}  // namespace tqln::test
