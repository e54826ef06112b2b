// The host's data block of exactly 300 doubles, with setters for the slots a
// test cares about. GuardedDataBlock places the block at the very end of a
// readable page, so that any read past its last byte faults.
#pragma once

#include <array>
#include <cstring>
#include <string>

#include "plugin/DataBlock.h"
#include "tables/TablePath.h"

namespace tqln::test {

// Fills a block in place: a ray along +z onto a +z surface, seed 0,
// transmission 1, and the given directory string.
inline void InitBlock(double* slots, const std::string& root) {
  std::memset(slots, 0, kDataBlockSlots * sizeof(double));
  slots[kSlotDirectionZ] = 1.0;
  slots[kSlotNormalZ] = 1.0;
  slots[kSlotUserTransmission] = 1.0;
  std::memcpy(reinterpret_cast<char*>(slots) + kTableRootOffset, root.c_str(),
              std::min(root.size() + 1, kTableRootBytes));
}

struct DataBlock {
  std::array<double, kDataBlockSlots> slot{};

  explicit DataBlock(const std::string& root = "") { InitBlock(slot.data(), root); }
  double* data() { return slot.data(); }
  DataBlock& Ray(double l, double m, double n) {
    slot[kSlotDirectionX] = l;
    slot[kSlotDirectionY] = m;
    slot[kSlotDirectionZ] = n;
    return *this;
  }
  DataBlock& Normal(double nx, double ny, double nz) {
    slot[kSlotNormalX] = nx;
    slot[kSlotNormalY] = ny;
    slot[kSlotNormalZ] = nz;
    return *this;
  }
  DataBlock& Seed(double seed) {
    slot[kSlotSeed] = seed;
    return *this;
  }
  DataBlock& Transmission(double t) {
    slot[kSlotUserTransmission] = t;
    return *this;
  }
  // The incoming direction of polar angle theta and azimuth phi (degrees).
  DataBlock& Incidence(double thetaDeg, double phiDeg);
  std::array<double, 3> Direction() const { return {slot[kSlotDirectionX], slot[kSlotDirectionY], slot[kSlotDirectionZ]}; }
};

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
