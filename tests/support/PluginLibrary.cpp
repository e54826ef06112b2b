#include "tests/support/PluginLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#ifndef TQLN_PLUGIN_PATH
#error "TQLN_PLUGIN_PATH must name the built plug-in"
#endif

namespace tqln::test {

PluginLibrary::PluginLibrary() {
  const std::filesystem::path copy = dir_.path() / "libTQLN7316.so";
  std::filesystem::copy_file(TQLN_PLUGIN_PATH, copy);
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  paramNames_ = reinterpret_cast<ParamNamesFn>(dlsym(handle_, "UserParamNames"));
  scatter_ = reinterpret_cast<ScatterFn>(dlsym(handle_, "UserScatterDefinition"));
  if (paramNames_ == nullptr || scatter_ == nullptr) throw std::runtime_error("plug-in exports not found");
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace tqln::test
