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

// Whether every node keeps the fidelity promise against the source: a line
// when it does; when not, the warning (FidelityWarnings: the figures given
// up, with their values and bounds).
void PrintFidelity(const std::vector<NodeFigures>& all, const char* source, std::ostream& out);

// The same verdict in the JSON documents of make-tables and import: the
// record the set's manifest holds under "fidelity".
nlohmann::json FidelityJson(const std::vector<NodeFigures>& all, const char* source);

// True when a node misses the promise.
bool MissesFidelity(const std::vector<NodeFigures>& all);

// The per-node figures as CSV, one line per node after a header, with each
// node's BSDF error by region.
std::string FiguresCsv(const std::vector<NodeFigures>& figures);

// The same figures as a JSON array, an object a node under the CSV's column
// names (a figure that is not a number is null), and the node's whole BSDF
// error map under "bsdf".
nlohmann::json FiguresJson(const std::vector<NodeFigures>& figures);

// The nodes' BSDF error maps, each with its table.
std::vector<PlacedBsdfError> PlacedBsdfErrors(const std::vector<NodeFigures>& figures);

// The warnings PrintFigures gives, for a document's warnings
// (JsonDocument.h): what --max-angle cuts off, with the table it cuts most,
// and the fidelity promise's misses against the source (`source`: "model").
nlohmann::json FiguresWarnings(const std::vector<NodeFigures>& all, double maxAngle, const char* source);

// What make-tables' and import's documents say of the set they built
// (`nodes` by position): "scalars", the 35 table scalars; the
// "host_scatter_fraction" at normal incidence; every node's figures under
// "nodes"; and under "worst", for each figure that PrintFigures names the
// worst node of, that node's "table" and its "value".
nlohmann::json BuiltSetJson(const std::vector<NodeTable>& nodes);

}  // namespace tqln::tool
