// tqln7316 make-tables DIR --model ...: a complete table set from an
// analytic scatter model, by exact inversion of its distribution, with how
// far the plug-in's draws from it lie from the model.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

using host::TableContents;

struct MakeTablesOptions {
  std::string dir;
  ModelOptions model;
  std::string report;  // per-node figures as CSV; empty for none
  bool force = false;
  double bsdfTolerance = -1;  // percent; negative: none asked for (kNoBsdfTolerance)
  bool strictFidelity = false;  // a node that misses the fidelity promise fails the run
  unsigned threads = 0;  // 0: all cores
  std::vector<std::string> commandLine;  // argv, for the set's manifest
  bool json = false;
};

void SetupMakeTablesCommand(CLI::App& sub, CommandRunner& runner);
int RunMakeTables(MakeTablesOptions options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
