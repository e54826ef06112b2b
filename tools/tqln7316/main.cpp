// tqln7316: the companion tool of the TQLN7316 scatter plug-in.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/AtomicWrite.h"
#include "host/ToolVersion.h"
#include "tools/tqln7316/commands/CheckCommand.h"
#include "tools/tqln7316/commands/DiffCommand.h"
#include "tools/tqln7316/commands/DumpCommand.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ExplainCommand.h"
#include "tools/tqln7316/commands/ImportCommand.h"
#include "tools/tqln7316/commands/MakeMeasurementCommand.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/commands/ShowCommand.h"
#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/commands/SweepCommand.h"
#include "tools/tqln7316/commands/TraceCommand.h"

namespace {

using namespace tqln::tool;

// The subcommands, in the order --help lists them.
constexpr Subcommand kSubcommands[] = {
    {"check", SetupCheckCommand},     {"make-tables", SetupMakeTablesCommand},
    {"trace", SetupTraceCommand},     {"explain", SetupExplainCommand},
    {"sweep", SetupSweepCommand},     {"import", SetupImportCommand},
    {"make-measurement", SetupMakeMeasurementCommand},
    {"show", SetupShowCommand},       {"dump", SetupDumpCommand},
    {"pack", SetupPackCommand},       {"diff", SetupDiffCommand},
};

// The first word that is no option must name a subcommand; CLI11 alone
// would only say that one is required. False, said on standard error, when
// it names none.
bool NamesSubcommand(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return true;
  std::string names;
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(s.name, argv[1]) == 0) return true;
    names += (names.empty() ? "" : ", ") + std::string(s.name);
  }
  std::cerr << "Unknown subcommand \"" << argv[1] << "\"; the subcommands are " << names << ".\n"
            << "Run with --help for more information.\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked signals.
  tqln::host::InstallInterruptCleanup();
  CLI::App app{"Checks, builds and traces the scatter tables of the TQLN7316 plug-in.", "tqln7316"};
  app.require_subcommand(1);
  // The same number is the Windows files' version resource.
  app.set_version_flag("--version", std::string("tqln7316 ") + tqln::host::ToolVersion());
  app.footer(
      "Exit status: 0 success, 1 a failed check or run, 2 bad usage.\n"
      "Example: tqln7316 make-tables tables --model gaussian --sigma 2 && tqln7316 check tables");
  CommandRunner runner(std::cout, std::cerr, std::vector<std::string>(argv, argv + argc));
  for (const Subcommand& s : kSubcommands) s.setup(*app.add_subcommand(s.name), runner);
  if (!NamesSubcommand(argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return runner.CommandLineRefused(app, e);
  }
  return runner.Status();
}
