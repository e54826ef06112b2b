#include "tests/support/PluginLibrary.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#ifndef TQLN_PLUGIN_PATH
#error "TQLN_PLUGIN_PATH must name the built plug-in"
#endif

namespace tqln::test {

PluginLibrary::PluginLibrary() {
  const std::filesystem::path copy = dir_.path() / "libTQLN7316.so";
  std::filesystem::copy_file(TQLN_PLUGIN_PATH, copy);
  std::string error;
  if (!plugin_.Open(copy.string(), error)) throw std::runtime_error(error);
}

}  // namespace tqln::test
