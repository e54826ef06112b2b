/*
 * Builds the sentence that tells a user which scatter fraction to enter; the overload for a built
 * set gathers the nodes' scalars and hands them to the general one.
 */
#include "tools/tqln7316/commands/ScatterFractionLine.h"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "tables/TableNumber.h"

namespace tqln::tool {

std::string ScatterFractionLine(double tis, const std::string& where, const std::vector<double>& scalars) {
  // The extremes over the tables whose scalar is a number; positions with
  // none (a table not read, a NaN scalar) say nothing of the range.
  int low = -1, high = -1;
  // Strict comparisons keep the first of equal scalars: {NaN, 0.2, 0.1, 0.2} gives low = 2 and
  // high = 1. The first finite entry sets both, so testing low alone is enough below.
  for (std::size_t p = 0; p < scalars.size(); ++p) {
    if (!std::isfinite(scalars[p])) continue;
    const int position = static_cast<int>(p);
    if (low < 0 || scalars[p] < scalars[static_cast<std::size_t>(low)]) low = position;
    if (high < 0 || scalars[p] > scalars[static_cast<std::size_t>(high)]) high = position;
  }
  const std::string range =
      low < 0 ? std::string("no table of the set holds a number as its scalar")
              : fmt::format("over the grid the TIS runs from {:.6g} (table {}) to {:.6g} (table {})",
                            scalars[static_cast<std::size_t>(low)], TableNumberAt(low),
                            scalars[static_cast<std::size_t>(high)], TableNumberAt(high));
  return fmt::format("Scatter fraction for the host: enter the TIS at the surface's incidence, {:.6g} {}; {}. The "
                     "plug-in scatters every ray the host hands it, so the host's fraction alone sets how much light "
                     "scatters.",
                     tis, where, range);
}

std::string ScatterFractionLine(const std::vector<NodeTable>& nodes) {
  std::vector<double> scalars;
  // NaN scalars are copied too, since an entry's index must remain its table position.
  for (const NodeTable& node : nodes) scalars.push_back(node.table.scalar);
  // at() throws std::out_of_range when the set has no node at the first table's position, as with
  // an empty set.
  return ScatterFractionLine(nodes.at(static_cast<std::size_t>(TablePosition(kFirstTableNumber))).table.scalar,
                                 "at normal incidence", scalars);
}

}  // namespace tqln::tool
