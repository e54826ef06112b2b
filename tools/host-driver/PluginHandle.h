// Loads the plug-in the way a host does and finds its two functions by name:
// LoadLibrary and GetProcAddress on Windows, dlopen and dlsym elsewhere.
#pragma once

#include <string>

namespace tqln::driver {

using ParamNamesFn = int (*)(char*);
using ScatterFn = int (*)(double*);

struct PluginHandle {
  void* library = nullptr;
  ParamNamesFn paramNames = nullptr;
  ScatterFn scatter = nullptr;
};

// False, with the system's reason in `error`, when the library can't be
// loaded or lacks either function.
bool LoadPlugin(const std::string& path, PluginHandle& plugin, std::string& error);

}  // namespace tqln::driver
