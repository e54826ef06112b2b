#include "tools/tqln7316/commands/JsonDocument.h"

#include <ostream>
#include <stdexcept>
#include <utility>

#include "host/ToolVersion.h"

namespace tqln::tool {
namespace {

// The keys every document has; a command's own keys are others.
constexpr const char* kHeadKeys[] = {"tool", "version", "command", "exit_status", "passed", "error", "warnings"};
// Indented, so that a person reading the document can follow it.
constexpr int kIndent = 2;

// The head over `body`; `error` empty for a run that went to its end.
nlohmann::json WithHead(const std::string& command, const RunOutcome& outcome, const std::string& error,
                        nlohmann::json body) {
  // A body that used a head key would be overwritten unseen: a fault of the
  // command that built it, not of its run.
  for (const char* key : kHeadKeys) {
    if (body.contains(key)) throw std::logic_error(std::string("the document of ") + command + " sets its own " + key);
  }
  body["tool"] = "tqln7316";
  body["version"] = host::ToolVersion();
  body["command"] = command;
  body["exit_status"] = outcome.exitStatus;
  body["passed"] = outcome.passed;
  if (!error.empty()) body["error"] = error;
  if (!outcome.warnings.empty()) body["warnings"] = outcome.warnings;
  return body;
}

}  // namespace

nlohmann::json JsonWarning(const std::string& sentence, nlohmann::json where) {
  where["warning"] = sentence;
  return where;
}

nlohmann::json JsonDocument(const std::string& command, const RunOutcome& outcome, nlohmann::json body) {
  return WithHead(command, outcome, {}, std::move(body));
}

nlohmann::json RefusalDocument(const std::string& command, int exitStatus, const std::string& error,
                               nlohmann::json body) {
  // Never passed, whatever it had found before it stopped.
  return WithHead(command, RunOutcome(exitStatus, false), error, std::move(body));
}

void PrintJsonDocument(const nlohmann::json& document, std::ostream& out) {
  // A name on disk need not be UTF-8 (Linux takes any bytes but / and NUL):
  // its stray bytes become U+FFFD rather than failing the whole document.
  out << document.dump(kIndent, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
}

}  // namespace tqln::tool
