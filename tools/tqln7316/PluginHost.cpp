#include "tools/tqln7316/PluginHost.h"

#include <filesystem>
#include <system_error>

#ifndef TQLN_DEFAULT_PLUGIN
#error "TQLN_DEFAULT_PLUGIN must name the plug-in built alongside"
#endif

namespace tqln::tool {

std::string DefaultPluginPath() {
  // Installed, the tool lies in bin/ and the plug-in in lib/ beside it; in
  // the build tree, the plug-in is the one built with the tool.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / "libTQLN7316.so";
    if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  }
  return TQLN_DEFAULT_PLUGIN;
}

}  // namespace tqln::tool
