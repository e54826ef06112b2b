// tqln7316 check DIR: every problem of every file of a table set.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct CheckOptions {
  std::string dir;
  int maxLines = 5;  // lines per file and kind of problem before the rest is counted
  bool json = false;
  bool verbose = false;  // every note under its file, not one line a kind
};

void SetupCheckCommand(CLI::App& sub, CommandRunner& runner);
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
