// A set built and written as the tool writes it: the place checked and the
// set staged before the build, which may be long, and swapped in whole after
// it with its manifest; nothing is written when the directory is empty.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/SetManifest.h"
#include "host/TableContents.h"

namespace tqln::python {

// What a build gives: the 35 tables, by position, and how they were made,
// for the set's manifest.
struct BuiltSet {
  std::vector<host::TableContents> tables;
  host::ManifestSource made;
};

// Runs `build` and, when `dir` is not empty, writes the 35 tables it gives
// and their manifest all or nothing, after check's checks: a table check
// calls an error in, or a scalar RefuseUnwritableScalars refuses, refuses
// the set. Throws std::runtime_error (or std::invalid_argument for a
// directory the plug-in can't take) with the tool's reason. A signal that
// came while `build` ran (Ctrl-C) stops it before the write: the old set
// stays. Called with the GIL held. The tables, as checked.
std::vector<host::TableContents> BuildAndWrite(const std::string& dir, bool force, const std::function<BuiltSet()>& build);

// Throws std::runtime_error naming each table whose scalar is no share of
// the light (not a number, or below 0), as pack refuses it.
void RefuseUnwritableScalars(const std::vector<host::TableContents>& tables);

// The command a manifest names for a set the package wrote: its function,
// as a script calls it ("tqln7316.make_tables").
host::ManifestSource MadeBy(const std::string& function);

// Raises the exception of a signal that came while the work ran without the
// GIL, when Python's handler for it raises one (KeyboardInterrupt for
// Ctrl-C): Python acts on a signal only when its own code runs, so a build
// in C++ looks between its stages. Called with the GIL held.
void StopIfInterrupted();

}  // namespace tqln::python
