/*
 * Opens a shared library and looks up the two plug-in entry points by their exported names, with
 * one LoadPlugin per platform chosen at compile time. The handle's function pointers point into
 * the loaded library, so they can be called only while it stays loaded.
 */
#include "tools/host-driver/PluginHandle.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tqln::driver {

#if defined(_WIN32)

namespace {

// GetProcAddress hands back a generic function pointer; going through
// void (*)() is the cast that says the real type is known.
template <class Fn>
Fn ProcAs(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

bool LoadPlugin(const std::string& path, PluginHandle& plugin, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = "LoadLibrary failed for " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  plugin.library = module;
  plugin.paramNames = ProcAs<ParamNamesFn>(module, "UserParamNames");
  plugin.scatter = ProcAs<ScatterFn>(module, "UserScatterDefinition");
  // Both lookups run before this one test, so a library that lacks either function is refused with
  // a message that names both.
  if (plugin.paramNames == nullptr || plugin.scatter == nullptr) {
    error = "GetProcAddress found no UserParamNames or UserScatterDefinition in " + path;
    return false;
  }
  return true;
}

#else

bool LoadPlugin(const std::string& path, PluginHandle& plugin, std::string& error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
  // load and not a later call; RTLD_LOCAL keeps its symbols from resolving references in libraries
  // loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    error = std::string("dlopen failed: ") + dlerror();
    return false;
  }
  plugin.library = library;
  plugin.paramNames = reinterpret_cast<ParamNamesFn>(dlsym(library, "UserParamNames"));
  plugin.scatter = reinterpret_cast<ScatterFn>(dlsym(library, "UserScatterDefinition"));
  if (plugin.paramNames == nullptr || plugin.scatter == nullptr) {
    error = "dlsym found no UserParamNames or UserScatterDefinition in " + path;
    return false;
  }
  return true;
}

#endif

}  // namespace tqln::driver
