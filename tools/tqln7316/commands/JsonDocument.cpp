/*
 * Builds the head of the tool's JSON documents from a version string the build must define, or
 * compilation stops.
 */
#include "tools/tqln7316/commands/JsonDocument.h"

#ifndef TQLN_VERSION
#error "TQLN_VERSION must give the project's version"
#endif

namespace tqln::tool {

const char* ToolVersion() { return TQLN_VERSION; }

nlohmann::json JsonDocument(const std::string& command) {
  return nlohmann::json{{"tool", "tqln7316"}, {"version", ToolVersion()}, {"command", command}};
}

}  // namespace tqln::tool
