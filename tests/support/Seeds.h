// Well-mixed, distinct 32-bit seeds for statistical tests, as a host passing
// unrelated seeds would give them (splitmix64 of the index, shared with the
// companion tool in stats/).
#pragma once

#include <cstdint>

#include "stats/Statistics.h"

namespace tqln::test {

inline double MixedSeed(std::uint64_t index) { return static_cast<double>(stats::MixedSeed(index)); }

}  // namespace tqln::test
