// tqln7316 show DIR [--table NNN | --incidence THETA,PHI] --plot FILE: the
// BSDF that a table set implies, as a stray-light engineer plots it, with
// the scatter-angle distribution and the azimuth per band of theta beside
// it, all worked out from the entries as the plug-in draws from them.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace tqln::tool {

struct ShowOptions {
  std::string dir;
  int table = 0;          // 0: not given
  std::string incidence;  // empty: not given
  std::string plot;
  std::string csv;
  std::string normal = "+z";
  bool json = false;
};

CLI::App* AddShowCommand(CLI::App& app, ShowOptions& options);
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
