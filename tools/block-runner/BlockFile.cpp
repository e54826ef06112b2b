/*
 * Copies data blocks between a vector and a file as raw memory; a false return comes with a
 * message in `error`.
 */
#include "tools/block-runner/BlockFile.h"

#include <cstdio>


namespace tqln::driver {

bool ReadBlocks(const std::string& path, std::vector<Block>& blocks, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  blocks.clear();
  Block block;
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, kBlockBytes, file)) == kBlockBytes) blocks.push_back(block);
  // A short read means end of file or an error, and the stream can tell which only before it is
  // closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + path;
    return false;
  }
  // A partial block at the end means the file is not a block file.
  if (got != 0) {
    error = path + " does not hold whole blocks of 2400 bytes";
    return false;
  }
  return true;
}

bool WriteBlocks(const std::string& path, const std::vector<Block>& blocks, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + path;
    return false;
  }
  // An empty list leaves a zero-length file, which ReadBlocks accepts.
  bool ok = blocks.empty() || std::fwrite(blocks.data(), kBlockBytes, blocks.size(), file) == blocks.size();
  // Closing flushes buffered data and can still fail; fclose comes first so that it runs even
  // after a failed write.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace tqln::driver
