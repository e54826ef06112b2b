// The one shape of every JSON document the tool prints with --json, and the
// one way it is printed: whether the run went to its end or was refused,
// standard output holds one document, and a script reads how the run ended
// from the same keys in every command's:
//   tool, version, command  which tool, version and command wrote it;
//   exit_status             the status the process exits with (ExitStatus.h);
//   passed                  the command's verdict: false when its checks
//                           failed or it was refused;
//   error                   only when it was refused: the message, as the
//                           text run gives it;
//   warnings                only when there are any: each an object with the
//                           sentence under "warning" and where it applies
//                           (a table, an incidence) beside it.
// The command's own keys come beside these. Keys are snake_case throughout.
// docs/json.schema.json describes every document.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tqln::tool {

// How a run that went to its end ended, as its document says it.
struct RunOutcome {
  RunOutcome(int status, bool verdict, nlohmann::json said = nlohmann::json::array())
      : exitStatus(status), passed(verdict), warnings(std::move(said)) {}
  int exitStatus;
  bool passed;
  nlohmann::json warnings;  // JsonWarning's objects
};

// A warning for RunOutcome::warnings: {"warning": sentence} and the keys of
// `where` (an object) that say where it applies.
nlohmann::json JsonWarning(const std::string& sentence, nlohmann::json where = nlohmann::json::object());

// The document of a run of `command` that ended as `outcome`: the keys above
// over the command's own in `body` (an object), which must not use theirs.
nlohmann::json JsonDocument(const std::string& command, const RunOutcome& outcome,
                            nlohmann::json body = nlohmann::json::object());

// The document of a refused run: the keys above, `passed` false, over what
// the command found before it refused (`body`, an object; none for most).
nlohmann::json RefusalDocument(const std::string& command, int exitStatus, const std::string& error,
                               nlohmann::json body = nlohmann::json::object());

// Prints `document` on `out`, which holds nothing else.
void PrintJsonDocument(const nlohmann::json& document, std::ostream& out);

}  // namespace tqln::tool
