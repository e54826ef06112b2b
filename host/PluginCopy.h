// The plug-in loaded from a private copy of its library file, made in a
// temporary directory of its own: each object is a library of its own, with
// a table set not loaded yet, however many copies a process holds. POSIX only.
#pragma once

#include <string>

#include "host/LoadedPlugin.h"
#include "host/TempDir.h"

namespace tqln::host {

class PluginCopy {
 public:
  // Throws std::runtime_error, with the system's reason, when the copy can't
  // be made or loaded.
  explicit PluginCopy(const std::string& libraryPath);

  int ParamNames(char* name) const { return plugin_.paramNames()(name); }
  int Scatter(double* block) const { return plugin_.scatter()(block); }
  ScatterFn scatter() const { return plugin_.scatter(); }

 private:
  TempDir dir_;  // outlives the loaded copy: members go in reverse order
  LoadedPlugin plugin_;
};

}  // namespace tqln::host
