// The tool on Linux and other POSIX systems.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tools/tqln7316/platform/Platform.h"

#ifndef TQLN_DEFAULT_PLUGIN
#error "TQLN_DEFAULT_PLUGIN must name the plug-in built alongside"
#endif

namespace tqln::tool {

std::string ProgramDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

std::string DefaultPluginPath() {
  // Installed, the tool lies in bin/ and the plug-in in lib/ beside it; in
  // the build tree, the plug-in is the one built with the tool.
  const std::string self = ProgramDirectory();
  if (!self.empty()) {
    std::error_code error;
    const std::filesystem::path installed = std::filesystem::path(self).parent_path() / "lib" / "libTQLN7316.so";
    if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  }
  return TQLN_DEFAULT_PLUGIN;
}

std::string HostTableRoot(const std::string& typed) { return typed; }

bool ErrorStreamIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// Linux file systems tell names apart by case.
bool FileNamesIgnoreCase() { return false; }

}  // namespace tqln::tool
