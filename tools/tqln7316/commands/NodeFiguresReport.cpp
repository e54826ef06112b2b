/*
 * Reports how far the rays drawn from a set's tables lie from their source, as text, CSV, JSON and
 * warnings, working from a vector of NodeFigures. One list of distances picks the worst node for a
 * figure in both the text and the JSON summary, so that they name the same table. The CSV and the
 * per-node JSON take their columns from FigureColumns. Whether the fidelity promise is kept is
 * decided by FidelityMisses and FidelityWarnings; here the answer is only passed on.
 */
#include "tools/tqln7316/commands/NodeFiguresReport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include "host/SetManifest.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"
#include "tools/tqln7316/synthesis/FidelityVerdict.h"
#include "tools/tqln7316/synthesis/FigureColumns.h"

namespace tqln::tool {
namespace {

// A table holds all of its node's scatter when --max-angle cuts off less than this share.
constexpr double kWholeShare = 0.9999;
// Below these the redrawn share and row 50's share are not worth a line.
constexpr double kWorthNaming = 1e-6;
constexpr double kPercent = 100.0;

// The share of the rays above the source's 99.9 % angle that the source has.
constexpr double kSourceTail = 0.001;

// How far a node's figure lies from the source's, by which the worst node is
// chosen, under the figure's column name: the text's worst and the JSON's.
struct FigureDistance {
  // Has to match a name in FigureColumns letter for letter, since BuiltSetJson looks it up there.
  const char* column;
  double (*distance)(const NodeFigures&);
};
// Each distance grows as a node gets worse. A ratio can miss on either side and so counts from 1:
// 0.98 lies 0.02 off and is worse than 1.01, which lies 0.01 off. The share within the cut counts
// by what it lacks, 0.97 giving 0.03.
const FigureDistance kDistances[] = {
    {"ks_distance", [](const NodeFigures& f) { return f.ks; }},
    {"mean_ratio", [](const NodeFigures& f) { return std::fabs(f.meanRatio - 1); }},
    {"rms_ratio", [](const NodeFigures& f) { return std::fabs(f.rmsRatio - 1); }},
    {"share_above_model_p999", [](const NodeFigures& f) { return std::fabs(f.tailMass - kSourceTail); }},
    {"model_share_beyond_last_entry", [](const NodeFigures& f) { return f.modelBeyondLast; }},
    {"row50_share", [](const NodeFigures& f) { return f.row50Share; }},
    {"azimuth_ks_beyond_50", [](const NodeFigures& f) { return f.azimuthKsBeyond50; }},
    {"redrawn_share", [](const NodeFigures& f) { return f.redrawn; }},
    {"share_within_max_angle", [](const NodeFigures& f) { return 1 - f.heldShare; }},
};

// The node whose figure is farthest off, by `distance`.
const NodeFigures& Worst(const std::vector<NodeFigures>& all,
                         const std::function<double(const NodeFigures&)>& distance) {
  // The vector must not be empty, as the result is dereferenced at once. On a tie the first node
  // is taken. The reference returned is good only as long as the vector is.
  return *std::max_element(all.begin(), all.end(),
                           [&](const NodeFigures& a, const NodeFigures& b) { return distance(a) < distance(b); });
}

// The node farthest off in the figure of the column `column`.
const NodeFigures& Worst(const std::vector<NodeFigures>& all, std::string_view column) {
  // Callers pass a name spelled as in kDistances, since the entry found is used directly.
  const auto* d = std::find_if(std::begin(kDistances), std::end(kDistances),
                               [&](const FigureDistance& candidate) { return candidate.column == column; });
  return Worst(all, d->distance);
}

// What the format can't hold: the range of the kept rays' share beyond the
// source's 99 % angle, and the worst node's power beyond the last entry.
void PrintFarWing(const std::vector<NodeFigures>& all, const char* source, std::ostream& out) {
  // The two ends of the range may belong to other nodes than the one that loses most beyond its
  // last entry; the table named in the sentence goes with that loss alone.
  const auto [fewest, most] = std::minmax_element(
      all.begin(), all.end(), [](const NodeFigures& a, const NodeFigures& b) { return a.beyond99 < b.beyond99; });
  const NodeFigures& lost = Worst(all, "model_share_beyond_last_entry");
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
    // Table numbers are a hundred times the polar node plus the azimuth node, so 301 % 100 = 1
    // starts the third row. The nodes have to come in table order for the columns to line up.
    if (f.table % 100 == 1) out << fmt::format("\n  {:>14g}  ", f.polarDeg);
    out << fmt::format("{:8.3f}", (1 - f.heldShare) * kPercent);
  }
  out << "\n";
}

// What --max-angle cuts off, when it is worth a warning: the sentence, and
// the table it cuts most from.
struct CutWarning {
  std::string sentence;  // empty: the tables hold all of their nodes' scatter
  int table = 0;
};

CutWarning CutWarningOf(const std::vector<NodeFigures>& all, double maxAngle) {
  const NodeFigures& held = Worst(all, "share_within_max_angle");
  // A worst node that holds 0.99995 of its scatter gives no warning. One that holds 0.98 gives "up
  // to 2.00 %", and its BSDF within the cut is high by 1 / (1 - 0.02), about 1.02.
  if (held.heldShare >= kWholeShare) return {};
  return {fmt::format(
              "--max-angle {:g} cuts off up to {:.2f} % of the total integrated scatter (table {}). The table scalar "
              "counts the whole half-space, the tables' rays only the scatter within {:g} degrees, normalised to it: "
              "traced, the set puts the share cut off within the cut instead, its BSDF there high by 1 / (1 - share), "
              "and nothing beyond. Leave --max-angle out for the whole half-space.",
              maxAngle, (1 - held.heldShare) * kPercent, held.table, maxAngle),
          held.table};
}

}  // namespace

void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out) {
  const NodeFigures& ks = Worst(all, "ks_distance");
  const NodeFigures& mean = Worst(all, "mean_ratio");
  const NodeFigures& rms = Worst(all, "rms_ratio");
  const NodeFigures& tail = Worst(all, "share_above_model_p999");
  out << fmt::format(
      "The plug-in's scatter angles against the {0}, worst of the 35 nodes: KS distance {1:.4f} (table {2}); mean "
      "angle {3:.4f} (table {4}) and rms angle {5:.4f} (table {6}) times the {0}'s; {7:.3f} % of the rays above the "
      "{0}'s 99.9 % angle (table {8}), where the {0} has 0.1 %.\n",
      source, ks.ks, ks.table, mean.meanRatio, mean.table, rms.rmsRatio, rms.table, tail.tailMass * kPercent, tail.table);
  PrintFarWing(all, source, out);
  const NodeFigures& row50 = Worst(all, "row50_share");
  if (row50.row50Share > kWorthNaming) {
    const NodeFigures& az = Worst(all, "azimuth_ks_beyond_50");
    out << fmt::format(
        "Row 50 gives the azimuth of every ray at 50 degrees or more: up to {1:.3f} % of the rays (table {2}). There "
        "one row holds all of the {0}'s azimuths; the rays' azimuths depart from the {0}'s by a KS distance of "
        "up to {3:.4f} in 10-degree bands (table {4}).\n",
        source, row50.row50Share * kPercent, row50.table, az.azimuthKsBeyond50, az.table);
  }
  const NodeFigures& redrawn = Worst(all, "redrawn_share");
  if (redrawn.redrawn > kWorthNaming) {
    out << fmt::format(
        "The side test draws up to {:.3f} % of the candidates again (table {}): from row 50 they can fall below the "
        "surface. The polar rows are weighted for it, so that the rays kept follow the {}'s scatter angle.\n",
        redrawn.redrawn * kPercent, redrawn.table, source);
  }
  // FiguresWarnings uses the same CutWarningOf, so text and JSON warn under one condition in the
  // same words; the share at each node is added only here.
  if (const CutWarning cut = CutWarningOf(all, maxAngle); !cut.sentence.empty()) {
    out << "Warning: " << cut.sentence << " The share cut off at each node, in %:\n";
    PrintCutShares(all, out);
  }
}

// Returns an array even when there is nothing to warn of, so that RunMakeTables can append the
// BSDF warnings to it.
nlohmann::json FiguresWarnings(const std::vector<NodeFigures>& all, double maxAngle, const char* source) {
  nlohmann::json warnings = nlohmann::json::array();
  if (const CutWarning cut = CutWarningOf(all, maxAngle); !cut.sentence.empty()) {
    warnings.push_back(JsonWarning(cut.sentence, {{"table", cut.table}}));
  }
  for (const std::string& line : FidelityWarnings(all, source)) warnings.push_back(JsonWarning(line));
  return warnings;
}

void PrintFidelity(const std::vector<NodeFigures>& all, const char* source, std::ostream& out) {
  const std::vector<std::string> warnings = FidelityWarnings(all, source);
  if (warnings.empty()) {
    out << fmt::format("Every node keeps the fidelity promise: {}.\n", PromiseWords(source));
    return;
  }
  for (const std::string& line : warnings) out << line << "\n";
}

nlohmann::json FidelityJson(const std::vector<NodeFigures>& all, const char* source) {
  // Goes through the host's text form of the fidelity record, so its field names are not spelled
  // out a second time here.
  return nlohmann::json::parse(host::FidelityRecordText(ManifestFidelityOf(all, source)));
}

bool MissesFidelity(const std::vector<NodeFigures>& all) { return !FidelityMisses(all).empty(); }

// Heading and rows walk FigureColumns in the same order, which keeps each value under its name,
// with the BSDF cells last in both. The format strings are known only at run time, hence
// fmt::runtime; one that doesn't fit its value throws while formatting.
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

nlohmann::json FiguresJson(const std::vector<NodeFigures>& figures) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const NodeFigures& f : figures) {
    nlohmann::json node{{"table", f.table}};
    // Values go in as they are, without the rounding that a column's format may bring to the CSV.
    for (const FigureColumn& column : FigureColumns()) node[column.name] = column.value(f);
    node["bsdf"] = BsdfErrorJson(f.bsdf);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The entries point at the maps inside figures instead of copying them, so that vector must
// outlive the result and not be resized meanwhile. A result kept from a temporary vector would be
// left with dangling pointers.
std::vector<PlacedBsdfError> PlacedBsdfErrors(const std::vector<NodeFigures>& figures) {
  std::vector<PlacedBsdfError> maps;
  for (const NodeFigures& f : figures) maps.push_back(PlacedBsdfError{f.table, &f.bsdf});
  return maps;
}

nlohmann::json BuiltSetJson(const std::vector<NodeTable>& nodes) {
  const std::vector<NodeFigures> figures = FiguresOf(nodes);
  nlohmann::json scalars = nlohmann::json::array();
  for (const NodeTable& node : nodes) scalars.push_back(node.table.scalar);
  nlohmann::json worst = nlohmann::json::object();
  for (const FigureDistance& d : kDistances) {
    const NodeFigures& f = Worst(figures, d.distance);
    const auto columns = FigureColumns();
    // The distance only served to pick the node; what is stored is the column's value, so a worst
    // rms ratio of 0.71 stays 0.71 and does not become 0.29.
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const FigureColumn& c) { return std::string_view(c.name) == d.column; });
    worst[d.column] = {{"table", f.table}, {"value", column->value(f)}};
  }
  return {{"scalars", scalars},
          {"host_scatter_fraction", nodes[static_cast<std::size_t>(TablePosition(kFirstTableNumber))].table.scalar},
          {"nodes", FiguresJson(figures)},
          {"worst", worst}};
}

}  // namespace tqln::tool
