// Where a table set came from: the manifest that make-tables and import
// write into the ZEV folder beside the tables, in the same swap, and what
// check, show and diff read back from it. The plug-in never opens it (its
// name is no table's), and a set without one, or with one that can't be
// read, is still a set: the manifest only tells its story.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/TableContents.h"
#include "host/TableSetWrite.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// The manifest's name in the ZEV folder.
constexpr char kManifestName[] = "TQLN7316-manifest.json";

// A file a set was made from, and its SHA-256 when it was read.
struct ManifestInput {
  std::string file;
  std::string role;  // "measurement" or "signature"
  std::string sha256;
};

// What make-tables or import built a set from, beside the tables
// themselves: the command line as given (argv), and the model with its
// parameters (JSON, make-tables) or the input files (import).
struct ManifestSource {
  std::string command;
  std::vector<std::string> commandLine;
  nlohmann::json model;  // null for import
  std::vector<ManifestInput> inputs;
};

// The files `paths` (a role each) with their SHA-256; throws
// std::runtime_error when one can't be read.
std::vector<ManifestInput> HashedInputs(const std::vector<std::pair<std::string, std::string>>& paths);

// The model's name, side, cut-off and the parameters its kind uses, as the
// build used them.
nlohmann::json ModelJson(const std::string& name, const ModelParameters& parameters);

// The manifest of a set built from `source`: the tool and its version, the
// command line, the date (UTC), the source, every node's figures and each
// table file's SHA-256, as the file to write beside the tables.
host::SetFile MakeManifest(const ManifestSource& source, const std::vector<NodeTable>& nodes);

// A manifest as read back.
struct ManifestRead {
  enum class State { kAbsent, kUnreadable, kRead };
  State state = State::kAbsent;
  std::string path;
  std::string problem;  // kUnreadable: why
  std::string version, made, command;
  std::vector<std::string> commandLine;
  std::vector<ManifestInput> inputs;
  std::map<int, std::string> tables;  // table number -> SHA-256 of its file
};

// The manifest of the set below the table root `dir`. Never throws for what
// is on disk: a missing file is kAbsent, anything that isn't a manifest
// this tool wrote is kUnreadable with the reason.
ManifestRead ReadManifest(const std::string& dir);

// Where the set came from, a line each without a final stop, starting in
// lowercase so that the caller can put it after a label:
//   made by tqln7316 1.0.0 on 2026-12-19T15:30:00Z: make-tables tables --model abg
//   imported from meas.txt (sha256 0123456789ab...)
//   no manifest: made elsewhere
//   warning: the manifest ... can't be read (...); where the set came from is not known
std::vector<std::string> ProvenanceLines(const ManifestRead& manifest);

// The same lines as sentences of their own (a capital first), as check and
// show begin.
void PrintProvenance(const ManifestRead& manifest, std::ostream& out);

// The tables of the set below `dir` whose file is there but is not the one
// the manifest names (edited by hand, or by pack, which writes single
// tables); none when the manifest was not read.
std::vector<int> ChangedTables(const ManifestRead& manifest, const std::string& dir);

// The manifest as the JSON outputs of check, show and diff give it: its
// state ("read", "none", "unreadable"), and what it says.
nlohmann::json ManifestJson(const ManifestRead& manifest);

}  // namespace tqln::tool
