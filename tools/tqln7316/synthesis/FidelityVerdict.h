// Which nodes of a built set miss the fidelity promise (FidelityPromise.h)
// and in which figures, as make-tables, import and the Python package say
// it and a set's manifest records it.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/FidelityPromise.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

PromisedFigures PromisedFiguresOf(const NodeFigures& figures);

// A figure a node misses, with its value.
struct FidelityMiss {
  int table = 0;
  PromisedFigure figure = PromisedFigure::kKs;
  double value = 0;
};

// Every figure missed, node by node in the order of `all`, each node's in
// the promise's order; none when every node keeps the promise.
std::vector<FidelityMiss> FidelityMisses(const std::vector<NodeFigures>& all);

// The figures missed at any node, in the promise's order: the ones given up.
std::vector<PromisedFigure> GivenUp(const std::vector<FidelityMiss>& misses);

// What the set's nodes miss in one sentence without its final stop, of a
// source named `source` ("model", "measurement"): how many nodes, the
// figures given up with their range and the worst table, and what was
// promised; empty when every node keeps the promise.
std::string FidelitySummary(const std::vector<NodeFigures>& all, const std::string& source);

// The warning make-tables and import print, a line each: the summary, the
// order in which the figures are held and, where a moment is given up, how
// much of the source's mean square angle lies beyond its 99 % angle, which
// the last percent must carry. None when every node keeps the promise.
std::vector<std::string> FidelityWarnings(const std::vector<NodeFigures>& all, const std::string& source);

}  // namespace tqln::tool
