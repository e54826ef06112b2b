/*
 * Copies the library under its own file name into dir_ and loads that copy, turning failure into
 * an exception.
 */
#include "host/PluginCopy.h"

#include <filesystem>
#include <stdexcept>

namespace tqln::host {

PluginCopy::PluginCopy(const std::string& libraryPath) {
  std::string error;
  const std::string name = std::filesystem::path(libraryPath).filename().string();
  if (!plugin_.OpenCopy(libraryPath, dir_.str(), name, error)) throw std::runtime_error(error);
}

}  // namespace tqln::host
