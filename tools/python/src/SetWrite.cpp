#include "tools/python/src/SetWrite.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>

#include "host/TableSetWrite.h"
#include "tables/TablePath.h"
#include "tools/tqln7316/analysis/TableChecks.h"

namespace tqln::python {

namespace py = pybind11;

std::vector<host::TableContents> BuildAndWrite(const std::string& dir, bool force, const std::function<BuiltSet()>& build) {
  std::optional<host::TableSetWrite> write;
  if (!dir.empty()) {
    if (dir.size() > kMaxTableRootLength) throw std::invalid_argument(tool::TableSetProblem(dir));
    std::string reason;
    write.emplace();
    if (!host::PrepareTableSetWrite(dir, force, *write, reason)) throw std::runtime_error(reason);
  }
  BuiltSet built = build();
  // What check refuses is not written, nor handed on.
  std::vector<host::TableContents> tables = tool::CheckedTablesOf(std::move(built.tables), "the set built").contents;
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
