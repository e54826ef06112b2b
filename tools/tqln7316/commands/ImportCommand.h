// tqln7316 import DIR FILE...: a complete table set from measured BRDF or
// BTDF data, one or more files, any number of incidences, with a report of
// what was read, fitted and filled, and how rays traced through the plug-in
// compare with the measurement.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/tqln7316/commands/Subcommand.h"
#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

struct ImportOptions {
  std::string dir;
  std::vector<std::string> files;
  std::string layout = "auto";
  ReadOptions read;
  std::string side = "reflect";
  double core = 0;
  std::string signature;
  std::string fit = "harvey-shack";
  bool dropOutliers = false;
  std::string azimuthConvention = "source";  // which way the files' phi_i points: source or detector
  bool fitOnly = false;
  bool acceptDoubtful = false;  // a doubtful measurement written all the same, its reasons in the manifest
  std::string incidence;        // THETA,PHI of a file that names no incidence; empty: none
  bool force = false;
  bool strictFidelity = false;  // a node that misses the fidelity promise fails the run
  std::string report;
  std::string reportFormat;  // png or svg; empty: what the build draws (PNG with cairo, else SVG)
  long long rays = 1000000;
  std::string plugin;
  unsigned threads = 0;
  std::uint32_t seed = 1;
  bool json = false;  // the document on the standard output instead of the text
  double bsdfTolerance = -1;  // percent; negative: none asked for (kNoBsdfTolerance)
  std::vector<std::string> commandLine;  // argv, for the set's manifest
};

void SetupImportCommand(CLI::App& sub, CommandRunner& runner);
int RunImport(ImportOptions options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
