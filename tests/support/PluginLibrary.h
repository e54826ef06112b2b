// The plug-in built with the tests, loaded as a host does: by path, both
// functions looked up by name. Each object loads a private copy of the
// library file, so that every instance starts with its own, not yet loaded,
// table set.
#pragma once

#include "host/PluginCopy.h"

namespace tqln::test {

class PluginLibrary : public host::PluginCopy {
 public:
  using ScatterFn = host::ScatterFn;

  PluginLibrary();
};

}  // namespace tqln::test
