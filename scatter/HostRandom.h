// The random generator of a scatter call: the 32-bit linear congruential
// generator of the host platform's C runtime, so that every call draws the
// same values as the host's own srand/rand would. Each call owns one, which
// keeps concurrent calls independent.
#pragma once

#include <cstdint>

namespace tqln {

constexpr int kRandMax = 32767;
constexpr double kUnitDrawScale = 32767.0;

struct HostRandom {
  std::uint32_t state = 0;

  void Seed(std::uint32_t seed) { state = seed; }

  // 0 to 32767 inclusive; unsigned arithmetic wraps modulo 2^32 as required.
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
  }
};

// A unit draw: 0 and 1 can both come out.
inline double UnitDraw(int value) { return value / kUnitDrawScale; }

}  // namespace tqln
