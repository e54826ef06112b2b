/*
 * Puts a set's manifest, as the host read it, into sentences on a stream or into a JSON object
 * whose fields depend on whether the manifest was absent, unreadable or read.
 */
#include "tools/tqln7316/commands/ManifestReport.h"

#include <cctype>
#include <ostream>
#include <string>

namespace tqln::tool {

using host::ManifestRead;

void PrintProvenance(const ManifestRead& manifest, std::ostream& out) {
  for (std::string line : host::ProvenanceLines(manifest)) {
    // toupper is undefined for negative values other than EOF, so the character goes through
    // unsigned char first.
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    out << line << "\n";
  }
}

nlohmann::json ManifestJson(const ManifestRead& m) {
  // Only the read state goes on past the switch; the other two return at once, so the fields below
  // are taken only from a manifest that was read.
  switch (m.state) {
    case ManifestRead::State::kAbsent:
      return {{"state", "none"}};
    case ManifestRead::State::kUnreadable:
      return {{"state", "unreadable"}, {"path", m.path}, {"problem", m.problem}};
    case ManifestRead::State::kRead:
      break;
  }
  nlohmann::json inputs = nlohmann::json::array();
  for (const host::ManifestInput& input : m.inputs) {
    inputs.push_back({{"file", input.file}, {"role", input.role}, {"sha256", input.sha256}});
  }
  nlohmann::json j{{"state", "read"},    {"path", m.path},
                   {"version", m.version}, {"made", m.made},
                   {"command", m.command}, {"command_line", m.commandLine},
                   {"inputs", inputs},     {"doubtful", m.doubts}};
  // null: a manifest that records no verdict (a set given whole, or one
  // written before the verdict was recorded).
  j["fidelity"] = nullptr;
  if (m.fidelityRecorded) {
    j["fidelity"] = {{"holds", m.fidelityHolds}, {"given_up", m.fidelityGivenUp}};
    if (!m.fidelitySummary.empty()) j["fidelity"]["summary"] = m.fidelitySummary;
  }
  return j;
}

}  // namespace tqln::tool
