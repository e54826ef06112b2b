// Where a table set came from: the manifest that every writer of a set (the
// tool's make-tables and import, the Python package's builders and
// TableSet.write) puts into the ZEV folder beside the tables, in the same
// swap, and what check, show and diff read back from it. The plug-in never
// opens it (its name is no table's), and a set without one, or with one
// that can't be read, is still a set: the manifest only tells its story.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/TableContents.h"

namespace tqln::host {

// The manifest's name in the ZEV folder.
constexpr char kManifestName[] = "TQLN7316-manifest.json";

// A file a set was made from, and its SHA-256 when it was read.
struct ManifestInput {
  std::string file;
  std::string role;  // "measurement" or "signature"
  std::string sha256;
};

// A parameter of the model a set was built from: a number, a flag, a word,
// or a pair of numbers (a complex index).
using ManifestValue = std::variant<double, bool, std::string, std::pair<double, double>>;
using ManifestFields = std::vector<std::pair<std::string, ManifestValue>>;

// The model a set was built from, as the build used it.
struct ManifestModel {
  std::string name;
  std::string side;  // "reflect" or "transmit"
  double floor = 0;
  double maxAngleDeg = 0;
  ManifestFields parameters;
  // Parameters that belong together (the particles on the surface), each
  // group among the parameters under its name.
  std::vector<std::pair<std::string, ManifestFields>> groups;
};

// One node's figures under their names (a figure that is not a number is
// written as null).
struct ManifestNode {
  int table = 0;
  std::vector<std::pair<std::string, double>> figures;
};

// What the nodes of a built set miss of the fidelity promise that
// make-tables and import keep: the figures (their keys) in the order they
// are held, those given up (missed at some node), each miss with its node
// and value, and the sentence that says it (empty when none is missed).
struct ManifestFidelity {
  struct Miss {
    int table = 0;
    std::string figure;
    double value = 0;
  };
  // Each figure's key with its bounds, least and most.
  std::vector<std::pair<std::string, std::pair<double, double>>> promise;
  std::vector<std::string> order;
  std::vector<std::string> givenUp;
  std::vector<Miss> misses;
  std::string summary;
};

// The record as the manifest holds it under "fidelity", as JSON text: the
// documents of make-tables and import give it too.
std::string FidelityRecordText(const ManifestFidelity& fidelity);

// How a set was made, beside the tables themselves.
struct ManifestSource {
  std::string command;                   // the subcommand, or the package's function
  std::vector<std::string> commandLine;  // argv as given; empty from the Python package
  std::optional<ManifestModel> model;    // none for an import and for a set given whole
  std::vector<ManifestInput> inputs;     // the files an import read
  std::vector<ManifestNode> nodes;       // every node's figures; none for a set given whole
  std::optional<ManifestFidelity> fidelity;  // none for a set given whole
  // An import of a doubtful measurement written all the same: the
  // verdict's reasons, a line each naming its file and incidence.
  std::vector<std::string> doubts;
};

// The files `paths` (a role each) with their SHA-256; throws
// std::runtime_error when one can't be read.
std::vector<ManifestInput> HashedInputs(const std::vector<std::pair<std::string, std::string>>& paths);

// The record of `model` as the manifest holds it ({"name", "side", "floor",
// "max_angle_deg", "parameters"}), as JSON text: the tool's documents give
// the model a set was built from in the same words.
std::string ManifestModelText(const ManifestModel& model);

// The manifest of the 35 tables `tables` (by position) made from `source`:
// the tool and its version, the command, the date (UTC), the model or the
// inputs, every node's figures and each table file's SHA-256, as the text
// of the file.
std::string ManifestText(const ManifestSource& source, const std::vector<TableContents>& tables);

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
  // A set built with --max-angle below the whole half-space: the largest
  // share of a node's scatter cut off (the scalar still counts it), its
  // table and the cut-off angle; 0 when nothing was cut.
  double largestCut = 0;
  int largestCutTable = 0;
  double maxAngleDeg = 0;
  // What the build said of the fidelity promise: whether it was recorded,
  // whether every node kept it, the keys of the figures given up and the
  // sentence that says so.
  bool fidelityRecorded = false;
  bool fidelityHolds = true;
  std::vector<std::string> fidelityGivenUp;
  std::string fidelitySummary;
  std::vector<std::string> doubts;  // why the measurement it was imported from is doubtful
};

// The manifest of the set below the table root `dir`. Never throws for what
// is on disk: a missing file is kAbsent, anything that isn't a manifest
// this tool wrote (one that lists a table twice, or not all 35) is
// kUnreadable with the reason.
ManifestRead ReadManifest(const std::string& dir);

// Where the set came from, a line each without a final stop, starting in
// lowercase so that the caller can put it after a label, what the file says
// with its control characters escaped:
//   made by tqln7316 1.0.0 on 2026-12-19T15:30:00Z: make-tables tables --model abg
//   imported from meas.txt (sha256 0123456789ab...)
//   cut at --max-angle 40: ... the scalar and the tables disagree by up to 12.80 % (table 101)
//   warning: when the set was made, 35 of the 35 nodes miss the fidelity promise; given up: ...
//   doubtful, written all the same: meas.txt: incidence (10, 0): energy: TIS 3.14 ...
//   no manifest: made elsewhere
//   warning: the manifest ... can't be read (...); where the set came from is not known
std::vector<std::string> ProvenanceLines(const ManifestRead& manifest);

// The tables of the set below `dir` whose file is there but is not the one
// the manifest names (edited by hand, or by pack, which writes single
// tables), each table judged on its own; none when the manifest was not
// read.
std::vector<int> ChangedTables(const ManifestRead& manifest, const std::string& dir);

}  // namespace tqln::host
