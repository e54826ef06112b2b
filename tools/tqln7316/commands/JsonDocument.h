// The head every JSON document the tool writes starts with, so that a script
// reading one knows which tool, version and command wrote it. Keys in every
// document are snake_case.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tqln::tool {

// {"tool": "tqln7316", "version": ..., "command": command}, to which the
// command adds its own keys.
nlohmann::json JsonDocument(const std::string& command);

}  // namespace tqln::tool
