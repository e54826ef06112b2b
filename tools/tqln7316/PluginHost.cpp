#include "tools/tqln7316/PluginHost.h"

#include <dlfcn.h>

#ifndef TQLN_DEFAULT_PLUGIN
#error "TQLN_DEFAULT_PLUGIN must name the plug-in built alongside"
#endif

namespace tqln::tool {

std::string DefaultPluginPath() { return TQLN_DEFAULT_PLUGIN; }

PluginHost::~PluginHost() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginHost::Open(const std::string& path, std::string& error) {
  // A name without a slash would be looked up on the library path instead.
  const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = "The plug-in " + path + " can't be loaded: " + (why ? why : "unknown reason") + ".";
    return false;
  }
  scatter_ = reinterpret_cast<ScatterFunction>(dlsym(handle_, "UserScatterDefinition"));
  paramNames_ = reinterpret_cast<ParamNamesFunction>(dlsym(handle_, "UserParamNames"));
  if (scatter_ == nullptr || paramNames_ == nullptr) {
    error = "The library " + path + " does not export UserScatterDefinition and UserParamNames.";
    return false;
  }
  return true;
}

}  // namespace tqln::tool
