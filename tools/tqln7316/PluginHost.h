// The plug-in loaded as the host loads it: by path with dlopen, both exports
// looked up by name. Its table set loads once per process, on its first
// suitable call.
#pragma once

#include <string>

namespace tqln::tool {

using ScatterFunction = int (*)(double*);
using ParamNamesFunction = int (*)(char*);

// The plug-in built alongside the tool.
std::string DefaultPluginPath();

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // False with a sentence in `error` when the library or its exports are missing.
  bool Open(const std::string& path, std::string& error);
  ScatterFunction scatter() const { return scatter_; }
  ParamNamesFunction paramNames() const { return paramNames_; }

 private:
  void* handle_ = nullptr;
  ScatterFunction scatter_ = nullptr;
  ParamNamesFunction paramNames_ = nullptr;
};

}  // namespace tqln::tool
