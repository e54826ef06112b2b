#include "tools/tqln7316/commands/JsonDocument.h"

#include "host/ToolVersion.h"

namespace tqln::tool {

nlohmann::json JsonDocument(const std::string& command) {
  return nlohmann::json{{"tool", "tqln7316"}, {"version", host::ToolVersion()}, {"command", command}};
}

}  // namespace tqln::tool
