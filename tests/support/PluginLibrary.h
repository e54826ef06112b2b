// Loads the built plug-in as a host does: by path, both functions looked up
// by name. Each object loads a private copy of the library file, so that
// every instance starts with its own, not yet loaded, table set.
#pragma once

#include "tests/support/TempDir.h"
#include "tools/plugin-loader/LoadedPlugin.h"

namespace tqln::test {

class PluginLibrary {
 public:
  using ScatterFn = host::ScatterFn;

  PluginLibrary();

  int ParamNames(char* name) const { return plugin_.paramNames()(name); }
  int Scatter(double* block) const { return plugin_.scatter()(block); }
  ScatterFn scatter() const { return plugin_.scatter(); }

 private:
  TempDir dir_;  // outlives the loaded copy: members go in reverse order
  host::LoadedPlugin plugin_;
};

}  // namespace tqln::test
