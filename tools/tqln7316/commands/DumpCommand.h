// tqln7316 dump FILE.bin [--csv OUT]: one table as numbers, for a
// spreadsheet; tqln7316 pack IN.csv FILE.bin: such a CSV back into a table
// file, after the checks check makes.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct DumpOptions {
  std::string file;
  std::string csv;  // empty: standard output
};

struct PackOptions {
  std::string csv;
  std::string file;
  int maxLines = 5;  // lines per kind of problem, as check prints them
};

void SetupDumpCommand(CLI::App& sub, CommandRunner& runner);
int RunDump(const DumpOptions& options, std::ostream& out, std::ostream& err);

void SetupPackCommand(CLI::App& sub, CommandRunner& runner);
int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
