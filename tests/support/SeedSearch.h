// Finding seeds whose draws have a given shape, for tests that need one
// particular value at one particular draw (a 0, the top value 32767, ...).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "scatter/HostRandom.h"

namespace tqln::test {

template <std::size_t N>
std::array<int, N> FirstDraws(std::uint32_t seed) {
  HostRandom random;
  random.Seed(seed);
  std::array<int, N> draws{};
  for (int& d : draws) d = random.Next();
  return draws;
}

// The smallest seed from `start` on whose first N draws satisfy `wanted`.
template <std::size_t N>
std::uint32_t FindSeed(const std::function<bool(const std::array<int, N>&)>& wanted, std::uint32_t start = 0) {
  for (std::uint64_t seed = start; seed <= 0xFFFFFFFFull; ++seed) {
    if (wanted(FirstDraws<N>(static_cast<std::uint32_t>(seed)))) return static_cast<std::uint32_t>(seed);
  }
  throw std::runtime_error("no such seed");
}

}  // namespace tqln::test
