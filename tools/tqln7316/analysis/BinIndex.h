// The bin of a value among ascending edges, as std::upper_bound finds it,
// found from where the value falls among stretches of equal width: each
// stretch knows the first and last bin a value in it can have, so a lookup
// reads an entry of the index and a few neighbouring edges instead of
// searching all of them (trace counts every ray into three sets of bins, of
// up to some 10^5 edges, which a plain search walks through cold).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqln::tool {

class BinIndex {
 public:
  BinIndex() = default;
  // Two stretches per edge.
  explicit BinIndex(const std::vector<double>& edges);

  // The number of edges at or below `value` (the edges the index was built
  // from). Always exact: an index built from other edges, or none, only
  // makes the lookup slower.
  std::size_t BinOf(const std::vector<double>& edges, double value) const;

  // For lookups made many at a time: the memory a lookup of `value` reads,
  // fetched ahead of it, first the index entry and then, once that has
  // arrived, the edges it points to. Neither changes any result.
  void FetchEntry(double value) const;
  void FetchEdges(const std::vector<double>& edges, double value) const;

 private:
  std::size_t StretchOf(double value) const;  // with an index only

  double low_ = 0, scale_ = 0;       // stretch s covers [low_ + s / scale_, low_ + (s + 1) / scale_)
  std::vector<std::uint32_t> first_;  // the lowest bin of each stretch, and the number of edges last
};

}  // namespace tqln::tool
