// The tool on Windows, where the host and the DLL it loads run.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "tools/tqln7316/platform/Platform.h"

namespace tqln::tool {
namespace {

constexpr char kPluginFileName[] = "TQLN7316.dll";
// Paths may be longer than the classic 260 characters; the buffer grows
// until the name fits, up to the longest path Windows allows.
constexpr DWORD kFirstPathBuffer = MAX_PATH;
constexpr DWORD kLongestPath = 32768;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string ProgramDirectory() {
  // The ANSI form, as the narrow paths of the rest of the tool and the DLL's
  // own fopen use it.
  for (DWORD size = kFirstPathBuffer; size <= kLongestPath; size *= 2) {
    std::vector<char> name(size);
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), size);
    if (length == 0) return {};
    if (length < size) {
      std::string path(name.data(), length);
      const auto slash = path.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
  }
  return {};
}

std::string DefaultPluginPath() {
  const std::string dir = ProgramDirectory();
  // Without the program's folder, the current folder is the best guess; the
  // ".\" keeps LoadLibrary from searching the system's folders for it.
  return (dir.empty() ? std::string(".") : dir) + "\\" + kPluginFileName;
}

std::string HostTableRoot(const std::string& typed) {
  std::string root = typed;
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  // "\" (the current drive's root) becomes "", and "" + "\ZEV\..." is the
  // same place.
  while (!root.empty() && IsSeparator(root.back())) root.pop_back();
  return root;
}

bool ErrorStreamIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// NTFS and FAT keep the case typed but find a name in any case.
bool FileNamesIgnoreCase() { return true; }

}  // namespace tqln::tool
