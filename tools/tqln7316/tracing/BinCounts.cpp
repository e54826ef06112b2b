#include "tools/tqln7316/tracing/BinCounts.h"

namespace tqln::tool {

// Out of line: once in 65,535 adds to a bin at most.
void BinCounts::Carry(std::size_t bin) {
  if (carried_.empty()) carried_.assign(low_.size(), 0);
  carried_[bin] += kCarry;
  low_[bin] = 0;
}

std::uint64_t BinCounts::operator[](std::size_t bin) const {
  return low_[bin] + (carried_.empty() ? 0 : std::uint64_t{carried_[bin]});
}

void BinCounts::AddTo(std::vector<std::uint64_t>& totals) const {
  if (totals.size() < low_.size()) totals.resize(low_.size(), 0);
  for (std::size_t i = 0; i < low_.size(); ++i) totals[i] += (*this)[i];
}

}  // namespace tqln::tool
