// Counts of many bins, one added at a time to any of them, kept in 16 bits a
// bin: trace counts every ray into some 10^5 bins, read in no order, and at
// half the width of 32-bit counts more of them stay in the cache. A bin that
// reaches 65,535 carries it into a wide count of its own, made the first
// time a bin needs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqln::tool {

class BinCounts {
 public:
  BinCounts() = default;
  explicit BinCounts(std::size_t bins) : low_(bins, 0) {}

  std::size_t size() const { return low_.size(); }
  void Add(std::size_t bin) {
    if (++low_[bin] == kCarry) Carry(bin);
  }
  // The memory Add(bin) writes, fetched ahead of it.
  void Fetch(std::size_t bin) const { __builtin_prefetch(&low_[bin], 1); }

  std::uint64_t operator[](std::size_t bin) const;
  // Adds each bin's count to totals[bin]; totals grows to size() if shorter.
  void AddTo(std::vector<std::uint64_t>& totals) const;

 private:
  static constexpr std::uint16_t kCarry = 0xFFFF;
  void Carry(std::size_t bin);

  std::vector<std::uint16_t> low_;
  // What each bin has carried; a worker counts at most 10^9 rays, within
  // 32 bits.
  std::vector<std::uint32_t> carried_;
};

}  // namespace tqln::tool
