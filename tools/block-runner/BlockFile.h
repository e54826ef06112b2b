// Files of host data blocks: each block is exactly 300 little-endian doubles
// (2400 bytes) as the host passes them, one after the other, no header. The
// table root directory string sits at byte 2000 of every block.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "plugin/DataBlock.h"

namespace tqln::driver {

using Block = std::array<double, kDataBlockSlots>;
constexpr std::size_t kBlockBytes = sizeof(Block);
static_assert(kBlockBytes == 2400, "a data block is 300 doubles");

// All blocks of the file; false (with a message in `error`) when it can't be
// read or its size is not a whole number of blocks.
bool ReadBlocks(const std::string& path, std::vector<Block>& blocks, std::string& error);
bool WriteBlocks(const std::string& path, const std::vector<Block>& blocks, std::string& error);

}  // namespace tqln::driver
