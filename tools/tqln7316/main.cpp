// tqln7316: the companion tool of the TQLN7316 scatter plug-in.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <string>

#include "host/AtomicWrite.h"
#include "tools/tqln7316/commands/CheckCommand.h"
#include "tools/tqln7316/commands/DiffCommand.h"
#include "tools/tqln7316/commands/DumpCommand.h"
#include "tools/tqln7316/commands/ExplainCommand.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/commands/ShowCommand.h"
#include "tools/tqln7316/commands/SweepCommand.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/TraceCommand.h"
#include "tools/tqln7316/commands/ImportCommand.h"
#include "tools/tqln7316/commands/MakeMeasurementCommand.h"

#ifndef TQLN_VERSION
#error "TQLN_VERSION must give the project's version"
#endif

int main(int argc, char** argv) {
  using namespace tqln::tool;
  // Before any thread exists, so that every thread inherits the blocked signals.
  tqln::host::InstallInterruptCleanup();
  CLI::App app{"Checks, builds and traces the scatter tables of the TQLN7316 plug-in.", "tqln7316"};
  app.require_subcommand(1);
  // The same number is the Windows files' version resource.
  app.set_version_flag("--version", std::string("tqln7316 ") + TQLN_VERSION);
  app.footer(
      "Exit status: 0 success, 1 a failed check or run, 2 bad usage.\n"
      "Example: tqln7316 make-tables tables --model gaussian --sigma 2 && tqln7316 check tables");
  CheckOptions check;
  CLI::App* checkCommand = AddCheckCommand(app, check);
  MakeTablesOptions makeTables;
  CLI::App* makeTablesCommand = AddMakeTablesCommand(app, makeTables);
  TraceOptions trace;
  CLI::App* traceCommand = AddTraceCommand(app, trace);
  ExplainOptions explain;
  CLI::App* explainCommand = AddExplainCommand(app, explain);
  SweepOptions sweep;
  CLI::App* sweepCommand = AddSweepCommand(app, sweep);
  ImportOptions import;
  CLI::App* importCommand = AddImportCommand(app, import);
  MakeMeasurementOptions makeMeasurement;
  CLI::App* makeMeasurementCommand = AddMakeMeasurementCommand(app, makeMeasurement);
  ShowOptions show;
  CLI::App* showCommand = AddShowCommand(app, show);
  DumpOptions dump;
  CLI::App* dumpCommand = AddDumpCommand(app, dump);
  PackOptions pack;
  CLI::App* packCommand = AddPackCommand(app, pack);
  DiffOptions diff;
  CLI::App* diffCommand = AddDiffCommand(app, diff);
  // The first word that is no option must name a subcommand; CLI11 alone
  // would only say that one is required.
  const CLI::App* subcommands[] = {checkCommand, makeTablesCommand, traceCommand, explainCommand,
                                   sweepCommand, importCommand,      makeMeasurementCommand, showCommand,
                                   dumpCommand,  packCommand,        diffCommand};
  std::string names;
  bool known = false;
  for (const CLI::App* sub : subcommands) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
    known = known || (argc > 1 && sub->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::cerr << "Unknown subcommand \"" << argv[1] << "\"; the subcommands are " << names << ".\n"
              << "Run with --help for more information.\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version are a success; every other parse error is bad usage.
    return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
  }
  if (*checkCommand) return RunCheck(check, std::cout);
  if (*makeTablesCommand) return RunMakeTables(makeTables, std::cout, std::cerr);
  if (*traceCommand) return RunTrace(trace, std::cout, std::cerr);
  if (*explainCommand) return RunExplain(explain, std::cout, std::cerr);
  if (*sweepCommand) return RunSweep(sweep, std::cout, std::cerr);
  if (*importCommand) return RunImport(import, std::cout, std::cerr);
  if (*makeMeasurementCommand) return RunMakeMeasurement(makeMeasurement, std::cout, std::cerr);
  if (*dumpCommand) return RunDump(dump, std::cout, std::cerr);
  if (*packCommand) return RunPack(pack, std::cout, std::cerr);
  if (*showCommand) return RunShow(show, std::cout, std::cerr);
  if (*diffCommand) return RunDiff(diff, std::cout, std::cerr);
  return kExitUsage;
}
