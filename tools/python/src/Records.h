// The tool's records as Python sees them: the per-node figures of a build as
// a dict of arrays (one value per node, by position), each field named once
// here, so that a field added to NodeFigures is one line more.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::python {

namespace py = pybind11;

// {"table": int array, "ks": float array, ...} over the nodes.
py::dict FiguresDict(const std::vector<tool::NodeFigures>& figures);

}  // namespace tqln::python
