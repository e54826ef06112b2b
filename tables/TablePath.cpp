#include "tables/TablePath.h"

#include <cstdio>
#include <cstring>

namespace tqln {

bool CopyTableRoot(const double* block, char (&root)[kTableRootBytes]) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(block) + kTableRootOffset;
  // memchr stops at the first NUL, so an unterminated string costs exactly
  // 400 bytes of reading and no more.
  const void* end = std::memchr(bytes, '\0', kTableRootBytes);
  if (end == nullptr) return false;
  const auto length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes);
  if (length > kMaxTableRootLength) return false;
  std::memcpy(root, bytes, length + 1);
  return true;
}

bool BuildTablePath(const char* root, int number, char (&path)[kPathBufferBytes]) {
  const int written = std::snprintf(path, sizeof path, kTableNameFormat, root, number);
  return written > 0 && static_cast<std::size_t>(written) < sizeof path;
}

}  // namespace tqln
