/*
 * Maps enough whole pages for the block plus one more, makes that last page inaccessible and ends
 * the slots where it begins; the destructor unmaps everything at once.
 */
#include "tests/support/DataBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace tqln::test {

GuardedDataBlock::GuardedDataBlock() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t blockBytes = kDataBlockSlots * sizeof(double);
  const std::size_t dataPages = (blockBytes + page - 1) / page;
  size_ = (dataPages + 1) * page;
  mapping_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  char* guard = static_cast<char*>(mapping_) + dataPages * page;
  if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  // With 4096-byte pages, a 2400-byte block starts at offset 1696, a multiple of 8 as doubles
  // need.
  slots_ = reinterpret_cast<double*>(guard - blockBytes);
  InitBlock(slots_, "");
}

GuardedDataBlock::~GuardedDataBlock() { munmap(mapping_, size_); }

}  // namespace tqln::test
