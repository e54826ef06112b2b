// The first steps of the subcommands that trace through the plug-in: reading
// the ray options, the table set and the plug-in. Each says to the user why
// it failed before it returns false (or null).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/PluginHost.h"

namespace tqln::tool {

bool ReadIncidenceOption(const std::string& text, double& thetaDeg, double& phiDeg, std::ostream& err);
bool ReadNormalOption(const std::string& text, double& normalZ, std::ostream& err);
std::unique_ptr<ScatterTableSet> ReadTableSet(const std::string& dir, std::ostream& err);
// The plug-in at `path`, or the one built with the tool when `path` is empty.
bool OpenPlugin(PluginHost& plugin, const std::string& path, std::ostream& err);

}  // namespace tqln::tool
