#include "tools/tqln7316/analysis/BinIndex.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {

namespace {

// Stretches per edge: where edges crowd, a stretch holds several, and the
// search within it reads them.
constexpr std::size_t kStretchesPerEdge = 2;
// The edges of a stretch fetched ahead, at most: a few cache lines.
constexpr std::size_t kEdgesPerLine = 8;
constexpr std::size_t kFetchedEdges = 4 * kEdgesPerLine;

}  // namespace

BinIndex::BinIndex(const std::vector<double>& edges) {
  if (edges.empty() || !std::isfinite(edges.front()) || !std::isfinite(edges.back())) return;  // searched instead
  const std::size_t stretches = kStretchesPerEdge * edges.size();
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

std::size_t BinIndex::StretchOf(double value) const {
  // Clamped as a double, so that values far outside (infinities too) take
  // the end stretches and the conversion stays defined; NaN, and an
  // infinity times a scale of 0, take the first.
  const double top = static_cast<double>(first_.size() - 2);
  const double at = (value - low_) * scale_;
  return static_cast<std::size_t>(at >= top ? top : (at > 0 ? at : 0.0));
}

void BinIndex::FetchEntry(double value) const {
  if (!first_.empty()) __builtin_prefetch(&first_[StretchOf(value)]);
}

void BinIndex::FetchEdges(const std::vector<double>& edges, double value) const {
  if (first_.empty() || edges.empty()) return;
  const std::size_t s = StretchOf(value);
  const std::size_t last = edges.size() - 1;
  const std::size_t lo = std::min<std::size_t>(first_[s], last);
  const std::size_t hi = std::min<std::size_t>({first_[s + 1], last, lo + kFetchedEdges - 1});
  for (std::size_t at = lo; at < hi; at += kEdgesPerLine) __builtin_prefetch(&edges[at]);
  __builtin_prefetch(&edges[hi]);
}

std::size_t BinIndex::BinOf(const std::vector<double>& edges, double value) const {
  const std::size_t n = edges.size();
  // NaN is below no edge, so std::upper_bound puts it past the last.
  if (std::isnan(value)) return n;
  std::size_t lo = 0, hi = n;
  if (!first_.empty()) {
    const std::size_t s = StretchOf(value);
    lo = std::min<std::size_t>(first_[s], n);
    hi = std::max(lo, std::min<std::size_t>(first_[s + 1], n));
  }
  // std::upper_bound over [lo, hi), written so that the compiler picks
  // without branches: where the value falls among the edges of a stretch
  // is a coin flip that no branch predictor learns.
  const double* base = edges.data() + lo;
  std::size_t count = hi - lo;
  if (count > 0) {
    while (count > 1) {
      const std::size_t half = count / 2;
      base = base[half] <= value ? base + half : base;
      count -= half;
    }
    base += *base <= value ? 1 : 0;
  }
  std::size_t bin = static_cast<std::size_t>(base - edges.data());
  // A value a rounding across a stretch's start, or an index of other
  // edges: step to the bin with edges[bin - 1] <= value < edges[bin].
  while (bin > 0 && edges[bin - 1] > value) --bin;
  while (bin < n && edges[bin] <= value) ++bin;
  return bin;
}

}  // namespace tqln::tool
