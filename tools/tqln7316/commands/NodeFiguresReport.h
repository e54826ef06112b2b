// What make-tables and import say of the set they built: how far the
// plug-in's draws from each node's table lie from the source of the table
// (a model, a measurement), in sentences for the worst nodes and as CSV or
// JSON for every node.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// The worst nodes' figures in sentences: the KS distance, mean and rms angle
// ratios and tail mass against the source (`source` names it: "model"), the
// far wing, row 50's share, the redrawn share, and what --max-angle
// (`maxAngle`) cut off, with the share at every node.
void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out);

// Whether every node keeps the fidelity promise against the source: a line
// when it does; when not, the warning (FidelityWarnings: the figures given
// up, with their values and bounds).
void PrintFidelity(const std::vector<NodeFigures>& all, const char* source, std::ostream& out);

// The same verdict in the JSON documents of make-tables and import: the
// record the set's manifest holds under "fidelity".
nlohmann::json FidelityJson(const std::vector<NodeFigures>& all, const char* source);

// True when a node misses the promise.
bool MissesFidelity(const std::vector<NodeFigures>& all);

// The per-node figures as CSV, one line per node after a header.
std::string FiguresCsv(const std::vector<NodeFigures>& figures);

// The same figures as a JSON array, an object a node under the CSV's column
// names (a figure that is not a number is null).
nlohmann::json FiguresJson(const std::vector<NodeFigures>& figures);

}  // namespace tqln::tool
