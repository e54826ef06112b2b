// tqln7316 check DIR: every problem of every file of a table set.
#pragma once

#include <iosfwd>
#include <string>

#include "host/TableContents.h"

namespace CLI {
class App;
}

namespace tqln::tool {

struct CheckOptions {
  std::string dir;
  int maxLines = 5;  // lines per file and kind of problem before the rest is counted
  bool json = false;
};

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& options);
int RunCheck(const CheckOptions& options, std::ostream& out);

// The checks check makes of one table's contents, with the problems printed
// as check prints them; gives the number of errors. For the commands that
// write a table from other input, so that they refuse what check refuses.
int CheckTableContents(const host::TableContents& table, std::ostream& out, int maxLines);

}  // namespace tqln::tool
