// The first steps of the subcommands that trace through the plug-in: reading
// the ray options, the table set and the plug-in. Each says to the user why
// it failed before it returns false (or null).
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/Platform.h"
#include "tools/tqln7316/PluginHost.h"

namespace tqln::tool {

// Rewrites the DIR argument into the form the host gives the plug-in (on
// Windows, backslashes), so that what the tool reads, lays into the block
// and prints is what the host would use.
inline CLI::Validator HostTableRootForm() {
  return CLI::Validator(
      [](std::string& text) {
        text = HostTableRoot(text);
        return std::string();
      },
      "");
}

bool ReadIncidenceOption(const std::string& text, double& thetaDeg, double& phiDeg, std::ostream& err);
bool ReadNormalOption(const std::string& text, double& normalZ, std::ostream& err);
// A picture's file name, checked before any work is done: its suffix must
// name a format this build writes. An empty name (no picture) passes.
bool ReadPictureOption(const std::string& path, std::ostream& err);
std::unique_ptr<ScatterTableSet> ReadTableSet(const std::string& dir, std::ostream& err);
// The plug-in at `path`, or the one built with the tool when `path` is empty.
bool OpenPlugin(PluginHost& plugin, const std::string& path, std::ostream& err);

}  // namespace tqln::tool
