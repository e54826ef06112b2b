// tqln7316 sweep DIR: where the plug-in serves and where it refuses, over a
// grid of incidences from 0 to 30 degrees polar and 0 to 360 azimuth.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct SweepOptions {
  RayOptions ray;
  long long raysPerIncidence = 20000;
  double polarStep = 1.0, azimuthStep = 30.0;  // degrees
  double polarMax = 30.0;
  std::string plot;
  std::string csv;
};

void SetupSweepCommand(CLI::App& sub, CommandRunner& runner);
int RunSweep(const SweepOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
