// tqln7316: the companion tool of the TQLN7316 scatter plug-in.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/tqln7316/CheckCommand.h"
#include "tools/tqln7316/DiffCommand.h"
#include "tools/tqln7316/DumpCommand.h"
#include "tools/tqln7316/ExplainCommand.h"
#include "tools/tqln7316/MakeTablesCommand.h"
#include "tools/tqln7316/ShowCommand.h"
#include "tools/tqln7316/SweepCommand.h"
#include "tools/tqln7316/Text.h"
#include "tools/tqln7316/TraceCommand.h"

int main(int argc, char** argv) {
  using namespace tqln::tool;
  CLI::App app{"Checks, builds and traces the scatter tables of the TQLN7316 plug-in.", "tqln7316"};
  app.require_subcommand(1);
  app.footer("Exit status: 0 success, 1 a failed check or run, 2 bad usage.");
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
  DumpOptions dump;
  CLI::App* dumpCommand = AddDumpCommand(app, dump);
  PackOptions pack;
  CLI::App* packCommand = AddPackCommand(app, pack);
  ShowOptions show;
  CLI::App* showCommand = AddShowCommand(app, show);
  DiffOptions diff;
  CLI::App* diffCommand = AddDiffCommand(app, diff);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse error is bad usage.
    return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
  }
  if (*checkCommand) return RunCheck(check, std::cout);
  if (*makeTablesCommand) return RunMakeTables(makeTables, std::cout, std::cerr);
  if (*traceCommand) return RunTrace(trace, std::cout, std::cerr);
  if (*explainCommand) return RunExplain(explain, std::cout, std::cerr);
  if (*sweepCommand) return RunSweep(sweep, std::cout, std::cerr);
  if (*dumpCommand) return RunDump(dump, std::cout, std::cerr);
  if (*packCommand) return RunPack(pack, std::cout, std::cerr);
  if (*showCommand) return RunShow(show, std::cout, std::cerr);
  if (*diffCommand) return RunDiff(diff, std::cout, std::cerr);
  return kExitUsage;
}
