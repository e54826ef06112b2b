#include "tools/tqln7316/analysis/BinIndex.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {

BinIndex::BinIndex(const std::vector<double>& edges) {
  if (edges.empty() || !std::isfinite(edges.front()) || !std::isfinite(edges.back())) return;  // searched instead
  const std::size_t stretches = edges.size();
  low_ = edges.front();
  const double span = edges.back() - edges.front();
  // All edges at one value: one stretch holds them all.
  scale_ = span > 0 ? static_cast<double>(stretches) / span : 0;
  first_.resize(stretches + 1);
  first_[0] = 0;  // values below the lowest edge fall in the first stretch too
  for (std::size_t s = 1; s < stretches; ++s) {
    const double start = low_ + static_cast<double>(s) / scale_;
    first_[s] = static_cast<std::uint32_t>(std::upper_bound(edges.begin(), edges.end(), start) - edges.begin());
  }
  first_[stretches] = static_cast<std::uint32_t>(edges.size());
}

std::size_t BinIndex::BinOf(const std::vector<double>& edges, double value) const {
  const std::size_t n = edges.size();
  // NaN is below no edge, so std::upper_bound puts it past the last.
  if (std::isnan(value)) return n;
  std::size_t lo = 0, hi = n;
  if (!first_.empty()) {
    // Clamped as a double, so that values far outside (infinities too)
    // take the end stretches and the conversion stays defined; an infinity
    // times a scale of 0 is NaN and takes the first.
    const double top = static_cast<double>(first_.size() - 2);
    const double at = (value - low_) * scale_;
    const auto s = static_cast<std::size_t>(at >= top ? top : (at > 0 ? at : 0.0));
    lo = std::min<std::size_t>(first_[s], n);
    hi = std::max(lo, std::min<std::size_t>(first_[s + 1], n));
  }
  std::size_t bin = static_cast<std::size_t>(std::upper_bound(edges.begin() + static_cast<std::ptrdiff_t>(lo),
                                                              edges.begin() + static_cast<std::ptrdiff_t>(hi), value) -
                                             edges.begin());
  // A value a rounding across a stretch's start, or an index of other
  // edges: step to the bin with edges[bin - 1] <= value < edges[bin].
  while (bin > 0 && edges[bin - 1] > value) --bin;
  while (bin < n && edges[bin] <= value) ++bin;
  return bin;
}

}  // namespace tqln::tool
