// The scatter-model options on a command line, shared by every command that
// takes a model, declared once with one name, type and check each.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace CLI {
class App;
}

namespace tqln::tool {

// Declares --model, --side, --max-angle and every model's parameters on
// `sub`; a command that can do without a model makes --model optional.
void AddModelOptions(CLI::App& sub, ModelOptions& options, bool modelRequired = true);

// The model of a recorded make-tables command line (a manifest's: the tool,
// "make-tables", then its arguments), read with the same options. False,
// `options` untouched, for any other command or one that names no model or
// one the options refuse.
bool ModelOfCommandLine(const std::vector<std::string>& commandLine, ModelOptions& options);

// What the model options mean, for a command's help.
const char* ModelHelp();

}  // namespace tqln::tool
