// Table sets as arrays: read from their files, written all or nothing after
// check's checks, checked with check's findings as records; the table
// numbers and their incidence nodes.
#include <pybind11/stl.h>

#include <stdexcept>

#include "host/SetManifest.h"
#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/python/src/SetWrite.h"
#include "tools/tqln7316/analysis/TableChecks.h"

namespace tqln::python {
namespace {

using tool::FindingGroup;
using tool::Severity;
using tool::TableFindings;

// One table's findings, as check gives them.
struct TableCheck {
  int table = 0;
  std::string path;  // the file, or for a set in memory "table NNN"
  int errors = 0, warnings = 0, notes = 0;
  std::vector<FindingGroup> groups;
};

// Both checks build their records here, so a set in memory and one on disk give the same fields;
// they differ only in what the caller passes as path.
TableCheck CheckOf(int number, const std::string& path, const TableFindings& findings) {
  return TableCheck{number, path, findings.Count(Severity::kError), findings.Count(Severity::kWarning),
                    findings.Count(Severity::kNote), findings.Groups()};
}

// The set's files read as they are, errors and all, so that they can be
// mended, all from its one folder; a set that is not there, or a file that
// is not a whole table, is refused with check's words for it.
py::tuple ReadSet(const std::string& dir) {
  host::TableSetRead set = tool::ReadWholeSet(dir);
  std::vector<host::TableContents> tables(kTableCount);
  std::string refusals;
  for (int position = 0; position < kTableCount; ++position) {
    const std::string path = host::TableFilePath(dir, TableNumberAt(position));
    host::TableFileRead& read = set.tables[static_cast<std::size_t>(position)];
    if (read.state != host::TableFileState::kComplete) {
      for (const FindingGroup& group : tool::CheckTableRead(read, 1).Groups()) {
        for (const std::string& line : group.lines) refusals += path + ": " + line + "\n";
      }
      continue;
    }
    tables[static_cast<std::size_t>(position)] = std::move(read.contents);
  }
  if (!refusals.empty()) throw std::runtime_error(refusals + "The set in " + dir + " can't be read whole.");
  return ArraysOf(tables);
}

void WriteSet(const std::string& dir, const py::handle& polar, const py::handle& scalar, const py::handle& azimuth,
              bool force) {
  if (dir.empty()) throw std::invalid_argument("The table root directory must not be empty (it would mean /ZEV).");
  std::vector<host::TableContents> tables = ContentsOf(polar, scalar, azimuth);
  // Known before anything is made: refused before the directory is.
  RefuseUnwritableScalars(tables);
  BuildAndWrite(dir, force, [&] { return BuiltSet{std::move(tables), MadeBy("TableSet.write")}; });
}

std::vector<TableCheck> CheckArrays(const py::handle& polar, const py::handle& scalar, const py::handle& azimuth,
                                    int maxLines) {
  const std::vector<host::TableContents> tables = ContentsOf(polar, scalar, azimuth);
  std::vector<TableCheck> checks;
  for (int position = 0; position < kTableCount; ++position) {
    // A new collector for each table, so that its counts and its line limit start afresh.
    TableFindings findings(maxLines);
    tool::CheckTableContents(tables[static_cast<std::size_t>(position)], findings);
    const int number = TableNumberAt(position);
    checks.push_back(CheckOf(number, "table " + std::to_string(number), findings));
  }
  return checks;
}

// check DIR: a set that can't be checked file by file raises with the one
// line check prints for it; a table that is not the file the set's manifest
// names has check's warning.
std::vector<TableCheck> CheckDirectory(const std::string& dir, int maxLines) {
  const host::TableSetRead set = tool::ReadWholeSet(dir);
  const std::vector<int> changed = host::ChangedTables(host::ReadManifest(dir), dir);
  std::vector<TableCheck> checks;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const std::string path = host::TableFilePath(dir, number);
    checks.push_back(
        CheckOf(number, path, tool::CheckSetTable(set.tables[static_cast<std::size_t>(position)], number, maxLines, changed)));
  }
  return checks;
}

// The manifest of the set in DIR as check reads it: its state ("read",
// "none" or "unreadable"), what it says, the tables changed since, and
// where the set came from in check's words.
py::dict Manifest(const std::string& dir) {
  const host::ManifestRead m = host::ReadManifest(dir);
  py::dict d;
  d["state"] = m.state == host::ManifestRead::State::kRead         ? "read"
               : m.state == host::ManifestRead::State::kUnreadable ? "unreadable"
                                                                   : "none";
  d["path"] = m.path;
  d["problem"] = m.problem;
  d["version"] = m.version;
  d["made"] = m.made;
  d["command"] = m.command;
  d["command_line"] = m.commandLine;
  py::list inputs;
  for (const host::ManifestInput& input : m.inputs) {
    inputs.append(py::dict(py::arg("file") = input.file, py::arg("role") = input.role, py::arg("sha256") = input.sha256));
  }
  d["inputs"] = inputs;
  d["doubtful"] = m.doubts;  // the verdict's reasons, for an import written with accept_doubtful
  d["changed_tables"] = host::ChangedTables(m, dir);
  d["provenance"] = host::ProvenanceLines(m);
  return d;
}

// Called ahead of the lookups by number, so that they see table numbers only: 108, for one, ends
// as a ValueError in Python.
void RefuseNonTableNumber(int number) {
  if (!IsTableNumber(number)) {
    throw py::value_error(std::to_string(number) + " is not a table number (101 to 107, 201 to 207, ..., 501 to 507).");
  }
}

void BindRecords(py::module_& m) {
  py::enum_<Severity>(m, "Severity", "How much a finding of check weighs.")
      .value("error", Severity::kError)
      .value("warning", Severity::kWarning)
      .value("note", Severity::kNote);
  py::class_<FindingGroup>(m, "FindingGroup",
                           "The problems of one kind in one table, as check groups them: their severity (a "
                           "Severity), kind, the first few lines, how many more are hidden, and an explanation.")
      .def_readonly("severity", &FindingGroup::severity)
      .def_readonly("kind", &FindingGroup::kind)
      .def_readonly("lines", &FindingGroup::lines, "The first few, in the order found.")
      .def_readonly("hidden", &FindingGroup::hidden, "How many more were found.")
      .def_readonly("explanation", &FindingGroup::explanation)
      .def("__repr__", [](const FindingGroup& g) {
        return "<FindingGroup " + std::string(tool::SeverityName(g.severity)) + " '" + g.kind + "': " +
               std::to_string(g.lines.size() + static_cast<std::size_t>(g.hidden)) + ">";
      });
  py::class_<TableCheck>(m, "TableCheck",
                         "check's findings in one table: its table number, the path of its file (\"table NNN\" for a "
                         "set in memory), the counts of errors, warnings and notes, and their groups (FindingGroup).")
      .def_readonly("table", &TableCheck::table)
      .def_readonly("path", &TableCheck::path)
      .def_readonly("errors", &TableCheck::errors)
      .def_readonly("warnings", &TableCheck::warnings)
      .def_readonly("notes", &TableCheck::notes)
      .def_readonly("groups", &TableCheck::groups)
      .def("__repr__", [](const TableCheck& c) {
        return "<TableCheck " + std::to_string(c.table) + ": " + std::to_string(c.errors) + " errors, " +
               std::to_string(c.warnings) + " warnings, " + std::to_string(c.notes) + " notes>";
      });
}

}  // namespace

void BindSets(py::module_& m) {
  BindRecords(m);
  m.def("_read_set", &ReadSet, py::arg("directory"));
  m.def("_write_set", &WriteSet, py::arg("directory"), py::arg("polar"), py::arg("scalar"), py::arg("azimuth"),
        py::arg("force"));
  m.def("_check_arrays", &CheckArrays, py::arg("polar"), py::arg("scalar"), py::arg("azimuth"), py::arg("max_lines"));
  m.def("_check_directory", &CheckDirectory, py::arg("directory"), py::arg("max_lines"));
  m.def("_manifest", &Manifest, py::arg("directory"));

  m.attr("TABLE_COUNT") = kTableCount;
  m.def("table_numbers", [] {
    std::vector<int> numbers;
    for (int position = 0; position < kTableCount; ++position) numbers.push_back(TableNumberAt(position));
    return numbers;
  }, "The 35 table numbers by position: 101 to 107, 201 to 207, ..., 501 to 507.");
  m.def("is_table_number", &IsTableNumber, py::arg("number"),
        "Whether a number is one of the 35 table numbers (101 to 107, 201 to 207, ..., 501 to 507).");
  m.def("table_position", [](int number) {
    RefuseNonTableNumber(number);
    return TablePosition(number);
  }, py::arg("number"), "The position (0 to 34) of a table in the set's arrays.");
  m.def("node_incidence", [](int number) {
    RefuseNonTableNumber(number);
    return py::make_tuple(NodePolarAngle(number), NodeAzimuthAngle(number));
  }, py::arg("number"), "The incidence node of a table: (polar angle, folded azimuth) in degrees.");
}

}  // namespace tqln::python
