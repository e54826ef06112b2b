#include "tools/python/src/SetWrite.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "host/TableSetWrite.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "tools/tqln7316/analysis/TableChecks.h"

namespace tqln::python {

namespace py = pybind11;

void RefuseUnwritableScalars(const std::vector<host::TableContents>& tables) {
  std::string scalars;
  for (std::size_t position = 0; position < tables.size(); ++position) {
    const std::string problem = tool::UnwritableScalar(tables[position].scalar);
    if (!problem.empty()) scalars += fmt::format("table {}: {}.\n", TableNumberAt(static_cast<int>(position)), problem);
  }
  if (!scalars.empty()) throw std::runtime_error(scalars + "Not written.");
}

std::vector<host::TableContents> BuildAndWrite(const std::string& dir, bool force, const std::function<BuiltSet()>& build) {
  std::optional<host::TableSetWrite> write;
  if (!dir.empty()) {
    if (dir.size() > kMaxTableRootLength) throw std::invalid_argument(tool::TableSetProblem(dir));
    std::string reason;
    write.emplace();
    if (!host::PrepareTableSetWrite(dir, force, *write, reason)) throw std::runtime_error(reason);
  }
  BuiltSet built = build();
  // What check refuses is not written, nor handed on; nor is a scalar that
  // is no share of the light, as pack refuses it.
  std::vector<host::TableContents> tables = tool::CheckedTablesOf(std::move(built.tables), "the set built").contents;
  RefuseUnwritableScalars(tables);
  // The last moment an interrupt can stop the call with the old set kept.
  StopIfInterrupted();
  if (write) {
    std::string reason;
    if (!host::FinishTableSetWrite(*write, tables, built.made, reason)) throw std::runtime_error(reason);
  }
  return tables;
}

host::ManifestSource MadeBy(const std::string& function) {
  host::ManifestSource made;
  made.command = "tqln7316." + function;
  return made;
}

void StopIfInterrupted() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace tqln::python
