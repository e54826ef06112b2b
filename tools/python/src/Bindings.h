// The parts of the module, each bound in a file of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace tqln::python {

namespace py = pybind11;

void BindErrors(py::module_& m);    // Module.cpp
void BindSets(py::module_& m);      // BindSets.cpp: sets, their files, check, table numbers
void BindModels(py::module_& m);    // BindModels.cpp: ModelParameters and the builds
void BindImport(py::module_& m);    // BindImport.cpp
void BindPlugin(py::module_& m);    // BindPlugin.cpp
void BindAnalyses(py::module_& m);  // BindAnalyses.cpp: drawn distributions, implied BSDF, trace, diff

// The plug-in built with the module, which lies beside it (BindPlugin.cpp).
std::string DefaultPluginPath();

}  // namespace tqln::python
