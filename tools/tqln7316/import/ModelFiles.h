// A model as a command or the package names it, with what it takes from
// files: the psd model's spectrum from its --psd-file. Each command that
// takes a model resolves it here, so that every one reads the file alike.
#pragma once

#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {

// Reads the files the options name, then ResolveModel. A file named for a
// model that takes none is bad usage (std::invalid_argument), as is a file
// that can't be read or taken (InputError, which is one).
void ResolveModelWithFiles(ModelOptions& options, unsigned threads = 0);

}  // namespace tqln::tool
