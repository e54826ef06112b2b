// The scatter-model options on a command line, shared by every command that
// takes a model, declared once with one name, type and check each.
#pragma once

#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace CLI {
class App;
}

namespace tqln::tool {

// Declares --model, --side, --max-angle and every model's parameters on
// `sub`; a command that can do without a model makes --model optional.
void AddModelOptions(CLI::App& sub, ModelOptions& options, bool modelRequired = true);

// What the model options mean, for a command's help.
const char* ModelHelp();

}  // namespace tqln::tool
