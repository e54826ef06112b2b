// The plug-in loaded the way a host loads it: by path, both functions found
// by name (LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
// elsewhere). Its table set lives as long as the library stays loaded.
#pragma once

#include <string>

namespace tqln::host {

using ParamNamesFn = int (*)(char*);
using ScatterFn = int (*)(double*);

class LoadedPlugin {
 public:
  LoadedPlugin() = default;
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // False, with a sentence giving the system's reason in `error`, when the
  // library can't be loaded or lacks either function.
  bool Open(const std::string& path, std::string& error);

  // Loads a private copy of the library file at `path`, made in `dir` under
  // `name`: each copy is a library of its own, with its own table set not
  // loaded yet. The copy must outlive this object.
  bool OpenCopy(const std::string& path, const std::string& dir, const std::string& name, std::string& error);

  ScatterFn scatter() const { return scatter_; }
  ParamNamesFn paramNames() const { return paramNames_; }

 private:
  void* library_ = nullptr;
  ParamNamesFn paramNames_ = nullptr;
  ScatterFn scatter_ = nullptr;
};

}  // namespace tqln::host
