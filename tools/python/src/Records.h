// The tool's records as Python sees them: the per-node figures of a build as
// a dict of arrays (one value per node, by position), each field named once
// here, so that a field added to NodeFigures is one line more.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::python {

namespace py = pybind11;

// {"table": int array, "ks": float array, ...} over the nodes.
py::dict FiguresDict(const std::vector<tool::NodeFigures>& figures);

// The warning of nodes that miss the fidelity promise against `source`
// ("model", "measurement"), its lines as one note; none when all keep it.
std::vector<std::string> FidelityNotes(const std::vector<tool::NodeFigures>& figures, const char* source);

}  // namespace tqln::python
