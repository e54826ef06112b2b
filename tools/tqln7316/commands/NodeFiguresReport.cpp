#include "tools/tqln7316/commands/NodeFiguresReport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/synthesis/FigureColumns.h"

namespace tqln::tool {
namespace {

// A table holds all of its node's scatter when --max-angle cuts off less than this share.
constexpr double kWholeShare = 0.9999;
// Below these the redrawn share and row 50's share are not worth a line.
constexpr double kWorthNaming = 1e-6;
constexpr double kPercent = 100.0;

// The node whose figure is farthest off, by `distance`.
const NodeFigures& Worst(const std::vector<NodeFigures>& all,
                         const std::function<double(const NodeFigures&)>& distance) {
  return *std::max_element(all.begin(), all.end(),
                           [&](const NodeFigures& a, const NodeFigures& b) { return distance(a) < distance(b); });
}

// What the format can't hold: the range of the kept rays' share beyond the
// source's 99 % angle, and the worst node's power beyond the last entry.
void PrintFarWing(const std::vector<NodeFigures>& all, const char* source, std::ostream& out) {
  const auto [fewest, most] = std::minmax_element(
      all.begin(), all.end(), [](const NodeFigures& a, const NodeFigures& b) { return a.beyond99 < b.beyond99; });
  const NodeFigures& lost = Worst(all, [](const NodeFigures& f) { return f.modelBeyondLast; });
  out << fmt::format(
      "The far wing: beyond the {0}'s 99 % angle the plug-in puts {1:.3f} to {2:.3f} % of the rays, where the {0} "
      "has 1 %. Beyond its last entry it puts none: the last percent is spread evenly from entry 99 to entry 100, "
      "and the {0} has up to {3:.3g} % of its power beyond that (table {4}: entry 100 at {5:.2f} degrees, the "
      "{0}'s 99 % angle {6:.2f}).\n",
      source, fewest->beyond99 * kPercent, most->beyond99 * kPercent, lost.modelBeyondLast * kPercent, lost.table,
      lost.lastEntryDeg, lost.model99Deg);
}

// The share cut off at every node: a row per polar node, a column per
// azimuth node.
void PrintCutShares(const std::vector<NodeFigures>& all, std::ostream& out) {
  out << "  polar \\ azimuth";
  for (int j = 1; j <= kAzimuthNodeCount; ++j) out << fmt::format("{:>8g}", NodeAzimuthAngle(100 + j));
  for (const NodeFigures& f : all) {
    if (f.table % 100 == 1) out << fmt::format("\n  {:>14g}  ", f.polarDeg);
    out << fmt::format("{:8.3f}", (1 - f.heldShare) * kPercent);
  }
  out << "\n";
}

}  // namespace

void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out) {
  const NodeFigures& ks = Worst(all, [](const NodeFigures& f) { return f.ks; });
  const NodeFigures& mean = Worst(all, [](const NodeFigures& f) { return std::fabs(f.meanRatio - 1); });
  const NodeFigures& rms = Worst(all, [](const NodeFigures& f) { return std::fabs(f.rmsRatio - 1); });
  constexpr double kModelTail = 0.001;
  const NodeFigures& tail = Worst(all, [](const NodeFigures& f) { return std::fabs(f.tailMass - kModelTail); });
  out << fmt::format(
      "The plug-in's scatter angles against the {0}, worst of the 35 nodes: KS distance {1:.4f} (table {2}); mean "
      "angle {3:.4f} (table {4}) and rms angle {5:.4f} (table {6}) times the {0}'s; {7:.3f} % of the rays above the "
      "{0}'s 99.9 % angle (table {8}), where the {0} has 0.1 %.\n",
      source, ks.ks, ks.table, mean.meanRatio, mean.table, rms.rmsRatio, rms.table, tail.tailMass * kPercent, tail.table);
  PrintFarWing(all, source, out);
  const NodeFigures& row50 = Worst(all, [](const NodeFigures& f) { return f.row50Share; });
  if (row50.row50Share > kWorthNaming) {
    const NodeFigures& az = Worst(all, [](const NodeFigures& f) { return f.azimuthKsBeyond50; });
    out << fmt::format(
        "Row 50 gives the azimuth of every ray at 50 degrees or more: up to {1:.3f} % of the rays (table {2}). There "
        "one row holds all of the {0}'s azimuths; the rays' azimuths depart from the {0}'s by a KS distance of "
        "up to {3:.4f} in 10-degree bands (table {4}).\n",
        source, row50.row50Share * kPercent, row50.table, az.azimuthKsBeyond50, az.table);
  }
  const NodeFigures& redrawn = Worst(all, [](const NodeFigures& f) { return f.redrawn; });
  if (redrawn.redrawn > kWorthNaming) {
    out << fmt::format(
        "The side test draws up to {:.3f} % of the candidates again (table {}): from row 50 they can fall below the "
        "surface. The polar rows are weighted for it, so that the rays kept follow the {}'s scatter angle.\n",
        redrawn.redrawn * kPercent, redrawn.table, source);
  }
  const NodeFigures& held = Worst(all, [](const NodeFigures& f) { return 1 - f.heldShare; });
  if (held.heldShare < kWholeShare) {
    out << fmt::format(
        "Warning: --max-angle {:g} cuts off up to {:.2f} % of the total integrated scatter (table {}). The table "
        "scalar counts the whole half-space, the tables' rays only the scatter within {:g} degrees, normalised to "
        "it: traced, the set puts the share cut off within the cut instead, its BSDF there high by 1 / (1 - share), "
        "and nothing beyond. Leave --max-angle out for the whole half-space. The share cut off at each node, in %:\n",
        maxAngle, (1 - held.heldShare) * kPercent, held.table, maxAngle);
    PrintCutShares(all, out);
  }
}

std::string FiguresCsv(const std::vector<NodeFigures>& figures) {
  std::string text = "table";
  for (const FigureColumn& column : FigureColumns()) text += fmt::format(",{}", column.name);
  text += ',';
  text += BsdfCsvHeader();
  text += '\n';
  for (const NodeFigures& f : figures) {
    text += fmt::format("{}", f.table);
    for (const FigureColumn& column : FigureColumns()) {
      text += ',';
      text += fmt::format(fmt::runtime(column.format), column.value(f));
    }
    text += ',';
    text += BsdfCsvCells(f.bsdf);
    text += '\n';
  }
  return text;
}

nlohmann::json FiguresJson(const std::vector<NodeFigures>& figures, bool wholeBsdfMap) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const NodeFigures& f : figures) {
    nlohmann::json node{{"table", f.table}};
    for (const FigureColumn& column : FigureColumns()) node[column.name] = column.value(f);
    if (wholeBsdfMap) node["bsdf"] = BsdfErrorJson(f.bsdf);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<PlacedBsdfError> PlacedBsdfErrors(const std::vector<NodeFigures>& figures) {
  std::vector<PlacedBsdfError> maps;
  for (const NodeFigures& f : figures) maps.push_back(PlacedBsdfError{f.table, &f.bsdf});
  return maps;
}

}  // namespace tqln::tool
