/*
 * Declares the options of the check command and runs it: the whole set is read first, then each
 * table is checked in position order and its findings are counted. Text output is written as the
 * loop goes, file by file, with the gathered notes and the totals last. JSON output is held back
 * in the tally and printed once at the end, so nothing else may reach the output stream in that
 * mode. A set that can't be read ends the run early with one message and a failing status.
 */
#include "tools/tqln7316/commands/CheckCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "host/TableFile.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/commands/ManifestReport.h"
#include "host/SetManifest.h"

namespace tqln::tool {

using host::TableFilePath;

void SetupCheckCommand(CLI::App& sub, CommandRunner& runner) {
  // CLI11 keeps references to the option fields and writes them at parsing, after this function
  // has returned. They must therefore live in the bound object and not in a local of this
  // function.
  const auto o = runner.BindOptions<CheckOptions>(sub, RunCheck);
  sub.description("Check the 35 files of a table set and report every problem.");
  sub.footer(
      "Errors and warnings are listed under their file; notes, which a sound set built for wide angles has\n"
      "in every table, are told in one line a kind with the tables they concern (--verbose lists them too).\n"
      "Exit status 1 when a file has an error, or the folder is missing.\n"
      "Example: tqln7316 check tables --max-lines 3");
  AddDirectoryArgument(&sub, o->dir, "Table root directory (the files lie in its ZEV folder)");
  // The upper limit is int's own largest value because maxLines is an int. The lower limit of 1
  // keeps at least one line of each kind in view.
  sub.add_option("--max-lines", o->maxLines, "Lines per file and kind of problem before the rest is only counted")
      ->transform(WholeNumber(1, std::numeric_limits<int>::max()))
      ->capture_default_str();
  sub.add_flag("--verbose", o->verbose, "List every note under its file, as errors and warnings are listed");
  AddJsonOption(&sub, o->json);
}

namespace {

nlohmann::json FindingsJson(const TableFindings& findings) {
  // Starts as an explicit array, so a table without findings gives [] and not null.
  nlohmann::json problems = nlohmann::json::array();
  for (const FindingGroup& group : findings.Groups()) {
    nlohmann::json g = {{"severity", SeverityName(group.severity)}, {"kind", group.kind}, {"lines", group.lines},
                        {"more", group.hidden}};
    // The key is left out when there is no explanation, so a reader of the document must test for
    // it.
    if (!group.explanation.empty()) g["explanation"] = group.explanation;
    problems.push_back(g);
  }
  return problems;
}

// One line, as text or as the error of the document, for a set that can't
// be checked file by file: the check's finding, on the output.
int ReportNoSet(const CheckOptions& options, const std::string& problem, std::ostream& out) {
  if (options.json) {
    PrintJsonDocument(RefusalDocument("check", kExitFailed, problem), out);
  } else {
    out << problem << "\n";
  }
  return kExitFailed;
}

// The notes of one kind over the whole set, told in one line.
struct NoteKind {
  std::string summary;  // what each finding is
  std::string explanation;
  std::vector<int> tables;  // their numbers, in position order
  // Counts single findings, those left out by --max-lines included, so it can be far larger than
  // the number of tables.
  int findings = 0;
};

// "101-507", "101, 103-105": the tables in position order, runs of
// neighbours joined, so that a kind found in every table is one short range.
std::string TableRanges(const std::vector<int>& numbers) {
  // Neighbours are judged by position and not by number, because the numbers have gaps: 101 to 507
  // covers just 35 tables. The list must come in ascending position order, or runs fall apart into
  // pieces.
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    // For 101, 103, 104, 105 the first run ends where it starts and gives "101"; the next grows
    // from index 1 to 3 and gives "103-105". Then i becomes 4 and the loop ends. An empty list
    // gives an empty text.
    std::size_t end = i;
    while (end + 1 < numbers.size() && TablePosition(numbers[end + 1]) == TablePosition(numbers[end]) + 1) ++end;
    if (!text.empty()) text += ", ";
    text += end == i ? std::to_string(numbers[i]) : fmt::format("{}-{}", numbers[i], numbers[end]);
    i = end + 1;
  }
  return text;
}

// The notes of every file gathered by kind, in the order first found.
class NoteKinds {
 public:
  // Call it once per table, in position order: the numbers are stored as they arrive, and
  // TableRanges relies on that order.
  void Add(int number, const TableFindings& report) {
    for (const FindingGroup& group : report.Groups()) {
      if (group.severity != Severity::kNote) continue;
      // try_emplace leaves an existing entry as it is and says whether the kind is new. The map
      // sorts by name, so order_ is what remembers which kind came first.
      auto [at, fresh] = kinds_.try_emplace(group.kind);
      if (fresh) order_.push_back(group.kind);
      NoteKind& kind = at->second;
      // Each table overwrites the summary and explanation, so the last one seen is printed. A kind
      // without a summary is told by its name instead.
      kind.summary = group.summary.empty() ? "notes of the kind \"" + group.kind + "\"" : group.summary;
      kind.explanation = group.explanation;
      // Added once per group, so the count of tables is right as long as a report holds one group
      // per kind.
      kind.tables.push_back(number);
      kind.findings += static_cast<int>(group.lines.size()) + group.hidden;
    }
  }
  void Print(std::ostream& out) const {
    for (const std::string& name : order_) {
      // at() finds an entry for each name, since Add puts a name in order_ just when it creates
      // the entry.
      const NoteKind& kind = kinds_.at(name);
      out << fmt::format("note: {} ({}): {} {}.\n", Count(static_cast<long long>(kind.tables.size()), "table", "tables"),
                         TableRanges(kind.tables), Grouped(kind.findings), kind.summary);
      if (!kind.explanation.empty()) out << "    " << kind.explanation << "\n";
    }
  }

 private:
  std::map<std::string, NoteKind> kinds_;
  std::vector<std::string> order_;
};

// The findings of the files counted up, and, for JSON, each file's.
struct CheckTally {
  int errors = 0, warnings = 0, notes = 0, badFiles = 0, soundFiles = 0;
  nlohmann::json files = nlohmann::json::array();

  void Add(int number, const std::string& path, const TableFindings& report) {
    errors += report.Count(Severity::kError);
    warnings += report.Count(Severity::kWarning);
    notes += report.Count(Severity::kNote);
    // Warnings and notes alone leave a file sound; a single error makes it bad. Each file lands in
    // one of the two counts, so together they give the number of files added.
    if (report.Count(Severity::kError) > 0) ++badFiles;
    else ++soundFiles;
    files.push_back({{"table", number},
                     {"path", path},
                     {"errors", report.Count(Severity::kError)},
                     {"warnings", report.Count(Severity::kWarning)},
                     {"notes", report.Count(Severity::kNote)},
                     {"problems", FindingsJson(report)}});
  }
};

void ReportTally(const CheckOptions& options, const CheckTally& t, const nlohmann::json& manifest, std::ostream& out) {
  if (options.json) {
    const nlohmann::json body = {{"tables", options.dir},
                                 {"files", t.files},
                                 {"sound_files", t.soundFiles},
                                 {"files_with_errors", t.badFiles},
                                 {"findings", {{"errors", t.errors}, {"warnings", t.warnings}, {"notes", t.notes}}},
                                 {"manifest", manifest}};
    // This must follow the same rule as the return value of RunCheck, or the document and the
    // process would report different statuses.
    const int status = t.errors > 0 ? kExitFailed : kExitSuccess;
    PrintJsonDocument(JsonDocument("check", {status, t.errors == 0}, body), out);
  } else {
    out << fmt::format("Checked {} files in {}: {} sound, {} with errors; {}, {}, {}.\n", kTableCount, options.dir.c_str(),
                       Count(t.soundFiles, "file", "files").c_str(), Count(t.badFiles, "file", "files").c_str(),
                       Count(t.errors, "error", "errors").c_str(), Count(t.warnings, "warning", "warnings").c_str(),
                       Count(t.notes, "note", "notes").c_str());
  }
}

}  // namespace

// Problems of the set go to the output stream, as they are the result asked for; the error stream
// is not used.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream&) {
  host::TableSetRead set;
  try {
    set = ReadWholeSet(options.dir);
  } catch (const std::runtime_error& e) {
    return ReportNoSet(options, e.what(), out);
  }
  const host::ManifestRead manifest = host::ReadManifest(options.dir);
  const std::vector<int> changed = host::ChangedTables(manifest, options.dir);
  // Text mode tells how the set was made before any file is listed. JSON mode carries the same
  // manifest in the final document.
  if (!options.json) PrintProvenance(manifest, out);
  CheckTally tally;
  NoteKinds notes;
  for (int position = 0; position < kTableCount; ++position) {
    // The number and the table are both taken from the one position, which keeps the findings
    // under the right file name.
    const int number = TableNumberAt(position);
    const std::string path = TableFilePath(options.dir, number);
    TableFindings report =
        CheckSetTable(set.tables[static_cast<std::size_t>(position)], number, options.maxLines, changed);
    tally.Add(number, path, report);
    // The tally already holds what the document needs, so the text steps below are skipped.
    if (options.json) continue;
    // Text names only the files with something to say; without --verbose the
    // notes wait to be told by kind after the files.
    if (!options.verbose) notes.Add(number, report);
    // With --verbose a lone note is enough to list a file. Without it, a file with notes and
    // nothing else stays out, and its notes appear in the lines by kind.
    const bool listed =
        options.verbose ? !report.Empty() : report.Count(Severity::kError) + report.Count(Severity::kWarning) > 0;
    if (listed) {
      out << TableHeading(number, path) << ":\n";
      report.Print(out, options.verbose);
    }
  }
  nlohmann::json manifestJson = ManifestJson(manifest);
  // The key is added only for a manifest that was read: an empty list in its absence would look as
  // if no table had changed.
  if (manifest.state == host::ManifestRead::State::kRead) manifestJson["changed_tables"] = changed;
  // Under --verbose nothing was added to notes, so this prints nothing and no note is told twice.
  if (!options.json) notes.Print(out);
  ReportTally(options, tally, manifestJson, out);
  return tally.errors > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace tqln::tool
