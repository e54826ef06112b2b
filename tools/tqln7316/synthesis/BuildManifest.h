// What a set's manifest records of a build: the model as the build used it,
// and every node's figures under their names.
#pragma once

#include <string>
#include <vector>

#include "host/SetManifest.h"
#include "tools/tqln7316/synthesis/ScatterModel.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// The model's name, side, floor and cut-off, and the parameters its kind
// uses (none for a tabulated one: what it came from is recorded apart).
host::ManifestModel ManifestModelOf(const std::string& name, const ModelParameters& parameters);

// Each node's figures, by position.
std::vector<host::ManifestNode> ManifestNodesOf(const std::vector<NodeFigures>& figures);

// What the nodes miss of the fidelity promise against the source named
// `source` ("model", "measurement").
host::ManifestFidelity ManifestFidelityOf(const std::vector<NodeFigures>& figures, const std::string& source);

}  // namespace tqln::tool
