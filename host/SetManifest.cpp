#include "host/SetManifest.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "host/AtomicWrite.h"
#include "host/PrintableText.h"
#include "host/Sha256.h"
#include "host/TableFile.h"
#include "host/ToolVersion.h"
#include "tables/TableNumber.h"

namespace tqln::host {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDigestDigits = 64;
// The digits of a file's digest printed where a person reads where the set
// came from; the manifest and the JSON outputs keep all of them.
constexpr std::size_t kShownDigits = 12;
// A manifest is some tens of kilobytes; anything far larger is not one, and
// is not read into memory.
constexpr std::uintmax_t kLargestManifest = std::uintmax_t{16} << 20;
// Less cut off than this, a table holds all of its node's scatter, as
// make-tables says of its nodes.
constexpr double kCutWorthSaying = 1e-4;

std::string Sha256Of(const std::vector<char>& bytes) { return Sha256Hex(std::string_view(bytes.data(), bytes.size())); }

// The whole file, or false with the system's reason.
bool ReadWhole(const fs::path& path, std::string& bytes, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = SystemReason(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    reason = SystemReason(errno);
    return false;
  }
  return true;
}

std::string TableFileName(int number) { return fs::path(TableFilePath("", number)).filename().string(); }

fs::path ManifestPath(const std::string& dir) {
  const std::string first = TableFilePath(dir, kFirstTableNumber);
  // A root too long for the plug-in has no folder of tables to look in.
  if (first.empty()) return {};
  return fs::path(first).parent_path() / kManifestName;
}

nlohmann::json FieldsJson(const ManifestFields& fields) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, value] : fields) {
    std::visit(
        [&, &name = name](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::pair<double, double>>) {
            j[name] = {v.first, v.second};
          } else {
            j[name] = v;
          }
        },
        value);
  }
  return j;
}

nlohmann::json ModelJson(const ManifestModel& model) {
  nlohmann::json parameters = FieldsJson(model.parameters);
  for (const auto& [name, fields] : model.groups) parameters[name] = FieldsJson(fields);
  return {{"name", model.name},
          {"side", model.side},
          {"floor", model.floor},
          {"max_angle_deg", model.maxAngleDeg},
          {"parameters", parameters}};
}

// An argument as a shell would need it to read it back as one word.
std::string Quoted(const std::string& argument) {
  const bool plain = !argument.empty() && argument.find_first_of(" \t\"'\\") == std::string::npos;
  if (plain) return argument;
  std::string text = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

// The command line after the program's name, as it was typed.
std::string CommandText(const ManifestRead& m) {
  if (m.commandLine.size() < 2) return m.command;
  std::string text;
  for (std::size_t i = 1; i < m.commandLine.size(); ++i) text += (i > 1 ? " " : "") + Quoted(m.commandLine[i]);
  return text;
}

bool IsDigest(const std::string& text) {
  if (text.size() != kDigestDigits) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A string member, or empty when it is missing or not a string.
std::string TextOf(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The largest share of a node's scatter that --max-angle cut off, from the
// nodes' figures; nothing for a set that holds its whole half-space, or for
// figures that are not numbers.
void ReadCut(const nlohmann::json& j, ManifestRead& m) {
  const auto nodes = j.find("nodes");
  if (nodes == j.end() || !nodes->is_array()) return;
  for (const auto& node : *nodes) {
    if (!node.is_object()) continue;
    const auto held = node.find("share_within_max_angle"), table = node.find("table");
    if (held == node.end() || !held->is_number() || table == node.end() || !table->is_number_integer()) continue;
    const double cut = 1 - held->get<double>();
    if (cut > m.largestCut) {
      m.largestCut = cut;
      m.largestCutTable = table->get<int>();
    }
  }
  if (const auto model = j.find("model"); model != j.end() && model->is_object()) {
    if (const auto angle = model->find("max_angle_deg"); angle != model->end() && angle->is_number()) {
      m.maxAngleDeg = angle->get<double>();
    }
  }
}

nlohmann::json FidelityJson(const ManifestFidelity& fidelity) {
  nlohmann::json misses = nlohmann::json::array();
  for (const ManifestFidelity::Miss& miss : fidelity.misses) {
    misses.push_back({{"table", miss.table}, {"figure", miss.figure}, {"value", miss.value}});
  }
  nlohmann::json promise = nlohmann::json::object();
  for (const auto& [figure, bounds] : fidelity.promise) promise[figure] = {{"least", bounds.first}, {"most", bounds.second}};
  nlohmann::json j{{"holds", fidelity.misses.empty()},
                   {"promise", promise},
                   {"order", fidelity.order},
                   {"given_up", fidelity.givenUp},
                   {"misses", misses}};
  if (!fidelity.summary.empty()) j["summary"] = fidelity.summary;
  return j;
}

// What the build said of the fidelity promise; nothing from a manifest
// that doesn't say it (one written before it was recorded, or by
// TableSet.write).
void ReadFidelity(const nlohmann::json& j, ManifestRead& m) {
  const auto fidelity = j.find("fidelity");
  if (fidelity == j.end() || !fidelity->is_object()) return;
  const auto holds = fidelity->find("holds");
  if (holds == fidelity->end() || !holds->is_boolean()) return;
  m.fidelityRecorded = true;
  m.fidelityHolds = holds->get<bool>();
  m.fidelitySummary = TextOf(*fidelity, "summary");
  if (const auto given = fidelity->find("given_up"); given != fidelity->end() && given->is_array()) {
    for (const auto& key : *given) {
      if (key.is_string()) m.fidelityGivenUp.push_back(key.get<std::string>());
    }
  }
}

// The parts of a parsed manifest; false with the reason when it is not one
// this tool wrote.
bool ReadParsed(const nlohmann::json& j, ManifestRead& m, std::string& problem) {
  if (!j.is_object() || TextOf(j, "tool") != "tqln7316") {
    problem = "not a manifest of tqln7316";
    return false;
  }
  m.version = TextOf(j, "version");
  m.made = TextOf(j, "made");
  m.command = TextOf(j, "command");
  if (const auto line = j.find("command_line"); line != j.end() && line->is_array()) {
    for (const auto& word : *line) {
      if (word.is_string()) m.commandLine.push_back(word.get<std::string>());
    }
  }
  if (const auto inputs = j.find("inputs"); inputs != j.end() && inputs->is_array()) {
    for (const auto& input : *inputs) {
      if (input.is_object()) m.inputs.push_back({TextOf(input, "file"), TextOf(input, "role"), TextOf(input, "sha256")});
    }
  }
  ReadCut(j, m);
  ReadFidelity(j, m);
  if (const auto doubts = j.find("doubtful"); doubts != j.end() && doubts->is_array()) {
    for (const auto& doubt : *doubts) {
      if (doubt.is_string()) m.doubts.push_back(doubt.get<std::string>());
    }
  }
  const auto tables = j.find("tables");
  if (tables == j.end() || !tables->is_array()) {
    problem = "it lists no tables";
    return false;
  }
  for (const auto& t : *tables) {
    const auto number = t.is_object() ? t.find("table") : t.end();
    const std::string digest = t.is_object() ? TextOf(t, "sha256") : std::string();
    if (number == t.end() || !number->is_number_integer() || !IsTableNumber(number->get<int>()) || !IsDigest(digest)) {
      problem = fmt::format("an entry of its tables is not a table number with a SHA-256: {}", t.dump());
      return false;
    }
    // Two digests for one table leave it unknown which the set was made
    // with: either would hide a change the other shows.
    if (!m.tables.emplace(number->get<int>(), digest).second) {
      problem = fmt::format("it lists table {} more than once", number->get<int>());
      return false;
    }
  }
  if (m.tables.size() != static_cast<std::size_t>(kTableCount)) {
    problem = fmt::format("it names {} of the {} tables", m.tables.size(), kTableCount);
    return false;
  }
  return true;
}

}  // namespace

std::vector<ManifestInput> HashedInputs(const std::vector<std::pair<std::string, std::string>>& paths) {
  std::vector<ManifestInput> inputs;
  for (const auto& [path, role] : paths) {
    std::string bytes, reason;
    if (!ReadWhole(path, bytes, reason)) {
      throw std::runtime_error(fmt::format("{} can't be read again for the set's manifest: {}", path, reason));
    }
    inputs.push_back({path, role, Sha256Hex(bytes)});
  }
  return inputs;
}

std::string ManifestModelText(const ManifestModel& model) { return ModelJson(model).dump(); }

std::string ManifestText(const ManifestSource& source, const std::vector<TableContents>& tables) {
  nlohmann::json j{{"tool", "tqln7316"}, {"version", ToolVersion()}, {"command", source.command}};
  j["command_line"] = source.commandLine;
  j["made"] = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::time(nullptr)));
  if (source.model) j["model"] = ModelJson(*source.model);
  if (!source.inputs.empty()) {
    j["inputs"] = nlohmann::json::array();
    for (const ManifestInput& input : source.inputs) {
      j["inputs"].push_back({{"file", input.file}, {"role", input.role}, {"sha256", input.sha256}});
    }
  }
  if (!source.doubts.empty()) j["doubtful"] = source.doubts;
  if (!source.nodes.empty()) {
    j["nodes"] = nlohmann::json::array();
    for (const ManifestNode& node : source.nodes) {
      nlohmann::json figures{{"table", node.table}};
      for (const auto& [name, value] : node.figures) figures[name] = value;
      j["nodes"].push_back(std::move(figures));
    }
  }
  if (source.fidelity) j["fidelity"] = FidelityJson(*source.fidelity);
  j["tables"] = nlohmann::json::array();
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    j["tables"].push_back({{"table", number},
                           {"file", TableFileName(number)},
                           {"sha256", Sha256Of(TableFileBytes(tables[static_cast<std::size_t>(position)]))}});
  }
  // A path or argument that is not UTF-8 (a Latin-1 name, say) is kept with
  // its odd bytes replaced: the record must not keep the set from being written.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string FidelityRecordText(const ManifestFidelity& fidelity) { return FidelityJson(fidelity).dump(); }

ManifestRead ReadManifest(const std::string& dir) {
  ManifestRead m;
  const fs::path path = ManifestPath(dir);
  m.path = path.string();
  std::error_code e;
  const fs::file_status status = fs::status(path, e);
  if (path.empty() || !fs::exists(status)) return m;
  m.state = ManifestRead::State::kUnreadable;
  if (!fs::is_regular_file(status)) {
    m.problem = "it is not a file";
    return m;
  }
  if (fs::file_size(path, e) > kLargestManifest) {
    m.problem = "it is far larger than a manifest";
    return m;
  }
  std::string text;
  if (!ReadWhole(path, text, m.problem)) return m;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    m.problem = "it is not JSON";
    return m;
  }
  ManifestRead parsed;
  parsed.path = m.path;
  if (!ReadParsed(j, parsed, m.problem)) return m;
  parsed.state = ManifestRead::State::kRead;
  return parsed;
}

std::vector<std::string> ProvenanceLines(const ManifestRead& m) {
  std::vector<std::string> lines;
  switch (m.state) {
    case ManifestRead::State::kAbsent:
      lines.push_back("no manifest: made elsewhere");
      break;
    case ManifestRead::State::kUnreadable:
      lines.push_back(fmt::format("warning: the manifest {} can't be read ({}); where the set came from is not known",
                                  m.path, m.problem));
      break;
    case ManifestRead::State::kRead: {
      lines.push_back(fmt::format("made by tqln7316 {} on {}: {}", m.version.empty() ? "?" : m.version,
                                  m.made.empty() ? "an unknown date" : m.made, CommandText(m)));
      std::string from;
      for (const ManifestInput& input : m.inputs) {
        from += fmt::format("{}{}{} (sha256 {}...)", from.empty() ? "" : ", ",
                            input.role == "signature" ? "the signature " : "", input.file,
                            input.sha256.substr(0, kShownDigits));
      }
      if (!from.empty()) lines.push_back("imported from " + from);
      // The cut share is what the tables lack against their scalars: the
      // host, told the scalar, scatters that much light within the cut instead.
      if (m.largestCut >= kCutWorthSaying) {
        lines.push_back(fmt::format("cut at --max-angle {:g}: each table's scalar counts its node's whole scatter, the "
                                    "table only what lies within the cut, so the scalar and the tables disagree by up "
                                    "to {:.2f} % (table {})",
                                    m.maxAngleDeg, 100 * m.largestCut, m.largestCutTable));
      }
      // The build's own verdict, so that a set that gave up part of its
      // promise says so wherever it is looked at, not only when it was made.
      if (m.fidelityRecorded && !m.fidelityHolds) {
        lines.push_back("warning: when the set was made, " +
                        (m.fidelitySummary.empty() ? std::string("some of its nodes missed the fidelity promise")
                                                   : m.fidelitySummary));
      }
      // The verdict's reasons stay with the set: whoever uses it is told.
      for (const std::string& doubt : m.doubts) lines.push_back("doubtful, written all the same: " + doubt);
      break;
    }
  }
  // What the file says reaches the terminal as text, never as its commands.
  for (std::string& line : lines) line = PrintableText(line);
  return lines;
}

std::vector<int> ChangedTables(const ManifestRead& m, const std::string& dir) {
  std::vector<int> changed;
  for (const auto& [number, digest] : m.tables) {
    std::string bytes, reason;
    const fs::path path = TableFilePath(dir, number);
    std::error_code e;
    // A file that is missing or can't be read is check's finding already;
    // the others are still compared.
    if (!fs::is_regular_file(path, e) || !ReadWhole(path, bytes, reason)) continue;
    if (Sha256Hex(bytes) != digest) changed.push_back(number);
  }
  return changed;
}

}  // namespace tqln::host
