// tqln7316 check DIR: every problem of every file of a table set.
#pragma once

#include <iosfwd>
#include <string>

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

}  // namespace tqln::tool
