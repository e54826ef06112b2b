// tqln7316 explain DIR --incidence THETA,PHI --seed S: one call, every step.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace tqln::tool {

struct ExplainOptions {
  std::string dir;
  std::string incidence;
  double seed = 0;
  std::string normal = "+z";
  std::string plugin;  // the plug-in whose result the replay is compared with
};

CLI::App* AddExplainCommand(CLI::App& app, ExplainOptions& options);
int RunExplain(const ExplainOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
