/*
 * Puts a message to the user around the functions that parse options, load tables and open the
 * plug-in. Each helper passes on the failure it gets, as false or null, after writing the reason
 * to `err`; on success it writes nothing.
 */
#include "tools/tqln7316/CommandSetup.h"

#include "tools/tqln7316/HostBlock.h"
#include "tools/tqln7316/Plot.h"
#include "tools/tqln7316/TableMixture.h"

namespace tqln::tool {

bool ReadIncidenceOption(const std::string& text, double& thetaDeg, double& phiDeg, std::ostream& err) {
  if (ParseIncidence(text, thetaDeg, phiDeg)) return true;
  err << "The incidence must be two numbers THETA,PHI in degrees, such as 12.5,40; got \"" << text << "\".\n";
  return false;
}

bool ReadNormalOption(const std::string& text, double& normalZ, std::ostream& err) {
  if (ParseNormal(text, normalZ)) return true;
  err << "The normal must be +z or -z.\n";
  return false;
}

bool ReadPictureOption(const std::string& path, std::ostream& err) {
  if (path.empty()) return true;
  // Only the verdict matters here; the format found is dropped.
  PictureFormat format;
  std::string error;
  if (PictureFormatOf(path, format, error)) return true;
  err << error << "\n";
  return false;
}

// The caller owns the set returned, and must test for null before using it.
std::unique_ptr<ScatterTableSet> ReadTableSet(const std::string& dir, std::ostream& err) {
  std::string error;
  auto tables = LoadTableSet(dir, error);
  if (tables == nullptr) err << error << "\n";
  return tables;
}

bool OpenPlugin(PluginHost& plugin, const std::string& path, std::ostream& err) {
  std::string error;
  if (plugin.Open(path.empty() ? DefaultPluginPath() : path, error)) return true;
  err << error << "\n";
  return false;
}

}  // namespace tqln::tool
