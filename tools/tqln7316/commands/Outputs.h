// The files a command writes where its user asked (--csv, --plot, --report).
// Each is opened under a temporary name beside its place before the work
// starts, so that a place that can't take it is refused at once rather than
// after a long run, and renamed into its place whole after the work, or not
// at all. A file that fails does not keep the others from being written;
// where each went, and why one failed, is said once: as text, in the JSON
// outputs and in the exit status. Beside them, the table set a command
// builds, staged and swapped in whole the same way. The all-or-nothing
// writing itself is host's (AtomicWrite, TableSetWrite).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/AtomicWrite.h"
#include "host/TableContents.h"
#include "host/TableSetWrite.h"

namespace tqln::tool {

class Figure;

// What the tool says of one output. In each sentence {0} stands for the
// place the user named and {1} for the reason.
struct OutputWords {
  std::string key;      // in the JSON outputs: KEY, its place, or KEY_error, why it failed
  std::string refused;  // before the work: the place can't take the file
  std::string failed;   // after it: the file could not be written
  std::string wrote;    // said at the end: the file is in its place
};

// "The NOUN can't be written: REASON." before the work and after it, "Wrote
// the NOUN to PLACE." at the end.
OutputWords NamedOutput(const std::string& noun, const std::string& key);
// The same, but a failure after the work names the place: "The NOUN can't be
// written to PLACE: REASON.".
OutputWords PlacedOutput(const std::string& noun, const std::string& key);

// One output the user asked for, open under a temporary name beside its place.
class OutputFile {
 public:
  OutputFile(std::string place, OutputWords said) : words(std::move(said)), place_(std::move(place)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& place() const { return place_; }
  std::FILE* stream() const { return file_.stream(); }
  host::AtomicFile& file() { return file_; }
  // The sentence said when the place can't take the file.
  std::string Refusal(const std::string& reason) const;

  // Writes `bytes` whole; throws std::runtime_error with the system's reason
  // when they can't be.
  void Write(const std::string& bytes);
  // Writes the picture in the format the place's suffix names; throws
  // std::runtime_error with the reason when it can't.
  void Write(const Figure& figure);

  OutputWords words;

 private:
  friend class Outputs;
  std::string place_;
  host::AtomicFile file_;
};

class Outputs {
 public:
  // Opens `place` for an output, or gives null when it is empty (the output
  // was not asked for). A place that can't take the file (a table file's
  // name, a folder of tables, a directory, a folder that isn't there) throws
  // std::runtime_error with the refusal.
  OutputFile* Open(const std::string& place, OutputWords words);
  // A picture's place must end in a suffix that names a format this build
  // writes, or else it is bad usage (std::invalid_argument). Checked after
  // the places are opened, whose refusals say more; an empty place passes.
  static void CheckPictureName(const std::string& place);

  // Writes `file` with `write` and renames it into its place; nothing for a
  // null file. When `write` throws std::runtime_error, or the file can't be
  // renamed into its place, says why on `err` at once and keeps it for Json
  // and Status; the other files are still written.
  void Commit(OutputFile* file, const std::function<void(OutputFile&)>& write, std::ostream& err);

  // `status`, or a failed run when an output failed.
  int Status(int status) const;
  // For each file written its place under its key, for each that failed the
  // reason under KEYError.
  const nlohmann::json& Json() const { return json_; }
  // Where each file went, a line each, in the order written.
  void SayWritten(std::ostream& out) const;

 private:
  std::list<OutputFile> files_;  // a list: each holds an open file, and stays where it was made
  std::vector<std::string> written_;
  nlohmann::json json_ = nlohmann::json::object();
  bool failed_ = false;
};

// An output of a command that writes a set below `tableRoot`, as its
// refusal names it: "The report", a "folder" or a "file", its option and
// the name suggested beside the set instead.
struct OutputInSet {
  std::string noun, kind, option, example;
};

// Refuses (std::invalid_argument: bad usage) an output at `place` that is
// the folder of the tables below `tableRoot` or lies inside it (through a
// link too): the plug-in reads that folder, which holds tables alone, and a
// new set replaces it whole.
void RefuseInsideTableFolder(const std::string& place, const std::string& tableRoot, const OutputInSet& output);

// A table set written all or nothing: checked and staged beside DIR's ZEV
// folder before the tables are built, swapped in whole after.
// Refuses (std::invalid_argument) a table root whose table paths are longer
// than the plug-in takes: such a set could be written but never read.
void RefuseLongTableRoot(const std::string& dir);

class TableSetOutput {
 public:
  // Throws std::runtime_error, with the reason and what to do, when the set
  // can't or must not be written (one is there and `force` is not given, say),
  // and std::invalid_argument for a root too long for the plug-in.
  TableSetOutput(const std::string& dir, bool force);
  // Writes the 35 tables (by position) and their manifest, made from
  // `made`, and swaps them in; throws std::runtime_error when it can't,
  // leaving the old set as it was.
  void Commit(const std::vector<host::TableContents>& tables, const host::ManifestSource& made);
  // Where files of the old folder that could not go into the new set were
  // left, a line, if any were.
  void SayKept(std::ostream& out) const;
  // The ZEV folder.
  const std::filesystem::path& folder() const { return write_.folder; }

 private:
  host::TableSetWrite write_;
};

}  // namespace tqln::tool
