#include "tools/tqln7316/PluginHost.h"

#ifndef TQLN_DEFAULT_PLUGIN
#error "TQLN_DEFAULT_PLUGIN must name the plug-in built alongside"
#endif

namespace tqln::tool {

std::string DefaultPluginPath() { return TQLN_DEFAULT_PLUGIN; }

}  // namespace tqln::tool
