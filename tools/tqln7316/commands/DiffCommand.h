// tqln7316 diff A B: how two table sets differ in what the plug-in draws
// from them, table by table.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/analysis/SetDifference.h"
#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct DiffOptions {
  std::string a, b;
  double tolerance = 0;
  int top = 5;  // tables listed, those that differ most
  std::string plot;
  bool json = false;
};

void SetupDiffCommand(CLI::App& sub, CommandRunner& runner);
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
