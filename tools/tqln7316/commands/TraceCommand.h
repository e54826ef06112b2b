// tqln7316 trace DIR --incidence THETA,PHI --rays N: the plug-in driven as
// the host drives it, and whether its rays follow the tables: the tables it
// uses, the scatter angle and the azimuth.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {

struct TraceOptions {
  RayOptions ray;
  ModelOptions source;  // the model the tables were built from, when given
  long long rays = 100000;
  std::string plot;
  std::string csv;
  double bsdfTolerance = -1;  // percent; negative: none asked for (kNoBsdfTolerance)
};

void SetupTraceCommand(CLI::App& sub, CommandRunner& runner);
int RunTrace(const TraceOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
