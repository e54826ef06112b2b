// Loads the built plug-in as a host does: by path with dlopen, both functions
// looked up by name. Each object loads a private copy of the library file, so
// that every instance starts with its own, not yet loaded, table set.
#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace tqln::test {

class PluginLibrary {
 public:
  using ParamNamesFn = int (*)(char*);
  using ScatterFn = int (*)(double*);

  PluginLibrary();
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  int ParamNames(char* name) const { return paramNames_(name); }
  int Scatter(double* block) const { return scatter_(block); }
  ScatterFn scatter() const { return scatter_; }

 private:
  TempDir dir_;
  void* handle_ = nullptr;
  ParamNamesFn paramNames_ = nullptr;
  ScatterFn scatter_ = nullptr;
};

}  // namespace tqln::test
