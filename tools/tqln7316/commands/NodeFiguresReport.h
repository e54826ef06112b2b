// What make-tables and import say of the set they built: how far the
// plug-in's draws from each node's table lie from the source of the table
// (a model, a measurement), in sentences for the worst nodes and as CSV or
// JSON for every node.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// The worst nodes' figures in sentences: the KS distance, mean and rms angle
// ratios and tail mass against the source (`source` names it: "model"), the
// far wing, row 50's share, the redrawn share, and what --max-angle
// (`maxAngle`) cut off, with the share at every node.
void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out);

// The per-node figures as CSV, one line per node after a header, with each
// node's BSDF error by region.
std::string FiguresCsv(const std::vector<NodeFigures>& figures);

// The same figures as a JSON array, an object a node under the CSV's column
// names (a figure that is not a number is null); with `wholeBsdfMap`, the
// node's whole BSDF error map under "bsdf".
nlohmann::json FiguresJson(const std::vector<NodeFigures>& figures, bool wholeBsdfMap = false);

// The nodes' BSDF error maps, each with its table.
std::vector<PlacedBsdfError> PlacedBsdfErrors(const std::vector<NodeFigures>& figures);

}  // namespace tqln::tool
