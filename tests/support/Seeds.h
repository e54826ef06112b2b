// Well-mixed, distinct 32-bit seeds for statistical tests, as a host passing
// unrelated seeds would give them (splitmix64 of the index).
#pragma once

#include <cstdint>

namespace tqln::test {

inline double MixedSeed(std::uint64_t index) {
  std::uint64_t z = index + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(static_cast<std::uint32_t>(z));
}

}  // namespace tqln::test
