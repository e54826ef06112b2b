// A set built and written as the tool writes it: the place checked and the
// set staged before the build, which may be long, and swapped in whole after
// it; nothing is written when the directory is empty.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/TableContents.h"

namespace tqln::python {

// Runs `build` and, when `dir` is not empty, writes the 35 tables it gives
// all or nothing, after check's checks: a table check calls an error in,
// or a scalar RefuseUnwritableScalars refuses, refuses the set. Throws std::runtime_error (or std::invalid_argument for a
// directory the plug-in can't take) with the tool's reason.
// Throws std::runtime_error naming each table whose scalar is no share of
// the light (not a number, or below 0), as pack refuses it.
void RefuseUnwritableScalars(const std::vector<host::TableContents>& tables);

std::vector<host::TableContents> BuildAndWrite(const std::string& dir, bool force,
                                               const std::function<std::vector<host::TableContents>()>& build);

}  // namespace tqln::python
