// The host's data block as the tests use it, and a block placed at the very
// end of a readable page, so that any read past its last byte faults.
#pragma once

#include <cstddef>
#include <string>

#include "host/DataBlock.h"
#include "tables/TablePath.h"

namespace tqln::test {

using host::DataBlock;

// Fills a block in place: a ray along +z onto a +z surface, seed 0,
// transmission 1, and the given directory string.
inline void InitBlock(double* slots, const std::string& root) {
  const double alongZ[3] = {0, 0, 1};
  host::FillBlock(slots, alongZ, 1.0, 0, 1.0, root);
}

class GuardedDataBlock {
 public:
  GuardedDataBlock();
  ~GuardedDataBlock();
  GuardedDataBlock(const GuardedDataBlock&) = delete;
  GuardedDataBlock& operator=(const GuardedDataBlock&) = delete;
  double* data() { return slots_; }
  char* bytes() { return reinterpret_cast<char*>(slots_); }

 private:
  void* mapping_ = nullptr;
  std::size_t size_ = 0;
  double* slots_ = nullptr;
};

}  // namespace tqln::test
