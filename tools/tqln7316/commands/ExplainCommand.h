// tqln7316 explain DIR --incidence THETA,PHI --seed S: one call, every step.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct ExplainOptions {
  RayOptions ray;  // --plugin: the plug-in whose result the replay is compared with
};

void SetupExplainCommand(CLI::App& sub, CommandRunner& runner);
int RunExplain(const ExplainOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
