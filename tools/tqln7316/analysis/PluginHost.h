// The plug-in the tool traces through, loaded as the host loads it. Its
// table set loads once per process, on its first suitable call.
#pragma once

#include <string>

#include "host/LoadedPlugin.h"

namespace tqln::tool {

using ScatterFunction = host::ScatterFn;
using PluginHost = host::LoadedPlugin;

}  // namespace tqln::tool
