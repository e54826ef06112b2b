// tqln7316 make-measurement DIR: goniometer files of a synthetic
// measurement of a known surface, one per incidence, for trying an import
// against the model it must recover.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/import/SyntheticMeasurement.h"

namespace tqln::tool {

struct MakeMeasurementOptions {
  std::string dir;
  ModelOptions model;
  SyntheticSettings settings;
  std::vector<double> polarAngles{0, 10, 20, 30};
  std::vector<double> azimuths{0};
  std::string retro;  // PEAK,WIDTH
  std::string stem = "measurement";
};

void SetupMakeMeasurementCommand(CLI::App& sub, CommandRunner& runner);
int RunMakeMeasurement(MakeMeasurementOptions options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
