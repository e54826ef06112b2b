// tqln7316 make-tables DIR --model ...: a complete table set from an
// analytic scatter model, by exact inversion of its distribution.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/ScatterModel.h"
#include "host/TableFile.h"

namespace CLI {
class App;
}

namespace tqln::tool {

using host::TableContents;

struct MakeTablesOptions {
  std::string dir;
  std::string model;
  ModelParameters parameters;
  bool force = false;
  unsigned threads = 0;  // 0: all cores
};

CLI::App* AddMakeTablesCommand(CLI::App& app, MakeTablesOptions& options);
int RunMakeTables(MakeTablesOptions options, std::ostream& out, std::ostream& err);

// The table of the incidence node of table `number`.
TableContents BuildTable(const ModelParameters& parameters, int number);

}  // namespace tqln::tool
