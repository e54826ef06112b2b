#include "host/LoadedPlugin.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tqln::host {
namespace {

const char kMissingExports[] = " does not export UserScatterDefinition and UserParamNames.";

#if defined(_WIN32)

// GetProcAddress hands back a generic function pointer; going through
// void (*)() is the cast that says the real type is known.
template <class Fn>
Fn ProcAs(void* library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

// The system's sentence for an error code, without its line break.
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0) return "error " + std::to_string(code);
  std::string message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

void* OpenLibrary(const std::string& path, std::string& why) {
  // LoadLibrary wants backslashes, and a bare name would be searched for in
  // the system's folders instead of the current one.
  std::string name = path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (name.find_first_of("\\:") == std::string::npos) name = ".\\" + name;
  HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) why = SystemMessage(GetLastError());
  return module;
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

template <class Fn>
Fn ProcAs(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

void* OpenLibrary(const std::string& path, std::string& why) {
  // A name without a slash would be looked up on the library path instead.
  const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    why = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void CloseLibrary(void* library) { dlclose(library); }

#endif

}  // namespace

LoadedPlugin::~LoadedPlugin() {
  if (library_ != nullptr) CloseLibrary(library_);
}

bool LoadedPlugin::Open(const std::string& path, std::string& error) {
  std::string why;
  library_ = OpenLibrary(path, why);
  if (library_ == nullptr) {
    error = "The plug-in " + path + " can't be loaded: " + why + ".";
    return false;
  }
  paramNames_ = ProcAs<ParamNamesFn>(library_, "UserParamNames");
  scatter_ = ProcAs<ScatterFn>(library_, "UserScatterDefinition");
  if (paramNames_ == nullptr || scatter_ == nullptr) {
    error = "The library " + path + kMissingExports;
    return false;
  }
  return true;
}

bool LoadedPlugin::OpenCopy(const std::string& path, const std::string& dir, const std::string& name,
                            std::string& error) {
  const std::filesystem::path copy = std::filesystem::path(dir) / name;
  std::error_code failed;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, failed);
  if (failed) {
    error = "The plug-in " + path + " can't be copied to " + copy.string() + ": " + failed.message() + ".";
    return false;
  }
  return Open(copy.string(), error);
}

}  // namespace tqln::host
