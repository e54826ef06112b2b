/*
 * Turns the figures of a set's nodes into a verdict on the promise, first as data and then as
 * sentences. FidelityMisses tests each node against the four bounds, and GivenUp reduces its
 * result to the distinct figures missed. FidelitySummary words both, and FidelityWarnings builds
 * its lines around that summary. An empty list of misses gives an empty summary, which in turn
 * gives no warnings. Nothing is kept between calls, so the warnings work out the misses afresh
 * from the same nodes.
 */
#include "tools/tqln7316/synthesis/FidelityVerdict.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "tables/TableNumber.h"

namespace tqln::tool {
namespace {

constexpr double kPercent = 100.0;

// The miss of a figure farthest beyond its bound.
const FidelityMiss& Worst(const std::vector<FidelityMiss>& misses, PromisedFigure figure) {
  // The list must hold at least one miss of this figure, or there is nothing to dereference;
  // callers take the figure from GivenUp, which ensures it. On equal excess the earlier miss
  // stays, since only a larger one replaces it.
  const FidelityMiss* worst = nullptr;
  for (const FidelityMiss& m : misses) {
    if (m.figure == figure && (worst == nullptr || Excess(figure, m.value) > Excess(figure, worst->value))) worst = &m;
  }
  return *worst;
}

// "the rms angle 0.7086 to 0.7224 times the model's at 35 nodes (worst: table 101; promised 1 +- 0.0025)"
std::string GivenUpWords(const std::vector<FidelityMiss>& misses, PromisedFigure figure, const std::string& source) {
  double lo = INFINITY, hi = -INFINITY;
  int nodes = 0;
  for (const FidelityMiss& m : misses) {
    if (m.figure != figure) continue;
    lo = std::min(lo, m.value);
    hi = std::max(hi, m.value);
    // A node adds at most one miss per figure, so counting misses counts nodes.
    ++nodes;
  }
  const std::string range =
      lo == hi ? ValueWords(figure, lo) : fmt::format("{} to {}", ValueWords(figure, lo), ValueWords(figure, hi));
  const bool ratio = figure == PromisedFigure::kMean || figure == PromisedFigure::kRms;
  // The worst table can lie at either end of the range: of mean ratios 0.99 and 1.02, the second
  // is farther beyond its bound.
  return fmt::format("{} {}{} at {} node{} (worst: table {}; promised {})", FigureWords(figure, source), range,
                     ratio ? fmt::format(" times the {}'s", source) : std::string(), nodes, nodes == 1 ? "" : "s",
                     Worst(misses, figure).table, BoundWords(figure));
}

}  // namespace

// Filled by position, so the values must follow the order of the members in PromisedFigures.
PromisedFigures PromisedFiguresOf(const NodeFigures& f) { return {f.ks, f.tailMass, f.meanRatio, f.rmsRatio}; }

std::vector<FidelityMiss> FidelityMisses(const std::vector<NodeFigures>& all) {
  std::vector<FidelityMiss> misses;
  for (const NodeFigures& node : all) {
    const PromisedFigures f = PromisedFiguresOf(node);
    for (const PromisedFigure figure : kPromiseOrder) {
      if (!Holds(f, figure)) misses.push_back({node.table, figure, FigureValue(f, figure)});
    }
  }
  return misses;
}

std::vector<PromisedFigure> GivenUp(const std::vector<FidelityMiss>& misses) {
  std::vector<PromisedFigure> given;
  for (const PromisedFigure figure : kPromiseOrder) {
    if (std::any_of(misses.begin(), misses.end(), [&](const FidelityMiss& m) { return m.figure == figure; })) {
      given.push_back(figure);
    }
  }
  return given;
}

std::string FidelitySummary(const std::vector<NodeFigures>& all, const std::string& source) {
  const std::vector<FidelityMiss> misses = FidelityMisses(all);
  if (misses.empty()) return {};
  // A node that misses several figures counts once: a table missing both the mean and the rms
  // angle gives two misses but one entry here.
  std::set<int> tables;
  for (const FidelityMiss& m : misses) tables.insert(m.table);
  std::string given;
  for (const PromisedFigure figure : GivenUp(misses)) {
    given += (given.empty() ? "" : "; ") + GivenUpWords(misses, figure, source);
  }
  return fmt::format("{} of the {} nodes miss the fidelity promise; given up: {}", tables.size(), all.size(), given);
}

std::vector<std::string> FidelityWarnings(const std::vector<NodeFigures>& all, const std::string& source) {
  const std::string summary = FidelitySummary(all, source);
  if (summary.empty()) return {};
  std::vector<std::string> lines{fmt::format("Warning: {}.", summary)};
  std::string order;
  for (const PromisedFigure figure : kPromiseOrder) order += (order.empty() ? "" : ", ") + FigureWords(figure, source);
  lines.push_back(fmt::format("  The promise: {}. Where the format can't hold all four, the entries hold them in "
                              "this order and give up the last: {}.",
                              PromiseWords(source), order));
  const std::vector<PromisedFigure> given = GivenUp(FidelityMisses(all));
  const bool moments = std::any_of(given.begin(), given.end(), [](PromisedFigure f) {
    return f == PromisedFigure::kMean || f == PromisedFigure::kRms;
  });
  // There is at least one node here, because a summary that is not empty needs a miss.
  const NodeFigures& heaviest = *std::max_element(all.begin(), all.end(), [](const NodeFigures& a, const NodeFigures& b) {
    return a.squareBeyond99 < b.squareBeyond99;
  });
  // The moments are given up where the last percent can't carry what the
  // source has beyond its 99 % angle: a tail too heavy, or a faint floor
  // that falls into it.
  if (moments) {
    lines.push_back(fmt::format(
        "  Up to {1:.0f} % of the {0}'s mean square angle lies beyond its 99 % angle (table {2}): the last percent, "
        "which the plug-in spreads evenly from entry 99 to entry 100 and ends there, must carry it.",
        source, heaviest.squareBeyond99 * kPercent, heaviest.table));
  }
  return lines;
}

}  // namespace tqln::tool
