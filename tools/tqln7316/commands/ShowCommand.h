// tqln7316 show DIR [--table NNN | --incidence THETA,PHI] --plot FILE: the
// BSDF that a table set implies, as a stray-light engineer plots it, with
// the scatter-angle distribution and the azimuth per band of theta beside
// it, all worked out from the entries as the plug-in draws from them.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {

struct ShowOptions {
  std::string dir;
  int table = 0;          // 0: not given
  std::string incidence;  // empty: not given
  std::string plot;
  std::string csv;
  std::string normal = "+z";
  bool json = false;
  // The model the set was built from, drawn over its BSDF; without it, the
  // one the set's manifest records, when it records one. Given, the BSDF is
  // also compared with it by region.
  ModelOptions source;
};

void SetupShowCommand(CLI::App& sub, CommandRunner& runner);
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
