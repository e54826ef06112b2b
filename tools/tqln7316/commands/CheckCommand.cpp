#include "tools/tqln7316/commands/CheckCommand.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "host/TableFile.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

using host::TableFilePath;

void SetupCheckCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<CheckOptions>(sub, RunCheck);
  sub.description("Check the 35 files of a table set and report every problem.");
  sub.footer(
      "Exit status 1 when a file has an error, or the folder is missing.\n"
      "Example: tqln7316 check tables --max-lines 3");
  AddDirectoryArgument(&sub, o->dir, "Table root directory (the files lie in its ZEV folder)");
  sub.add_option("--max-lines", o->maxLines, "Lines per file and kind of problem before the rest is only counted")
      ->transform(WholeNumber(1, std::numeric_limits<int>::max()))
      ->capture_default_str();
  AddJsonOption(&sub, o->json);
}

namespace {

nlohmann::json FindingsJson(const TableFindings& findings) {
  nlohmann::json problems = nlohmann::json::array();
  for (const FindingGroup& group : findings.Groups()) {
    nlohmann::json g = {{"severity", SeverityName(group.severity)}, {"kind", group.kind}, {"lines", group.lines},
                        {"more", group.hidden}};
    if (!group.explanation.empty()) g["explanation"] = group.explanation;
    problems.push_back(g);
  }
  return problems;
}

// One line, as text or JSON, for a set that can't be checked file by file.
int ReportNoSet(const CheckOptions& options, const std::string& problem, std::ostream& out) {
  if (options.json) {
    out << nlohmann::json{{"command", "check"}, {"tables", options.dir}, {"passed", false}, {"problem", problem}}.dump(2)
        << "\n";
  } else {
    out << problem << "\n";
  }
  return kExitFailed;
}

// The findings of the files counted up, and, for JSON, each file's.
struct CheckTally {
  int errors = 0, warnings = 0, notes = 0, badFiles = 0, soundFiles = 0;
  nlohmann::json files = nlohmann::json::array();

  void Add(int number, const std::string& path, const TableFindings& report) {
    errors += report.Count(Severity::kError);
    warnings += report.Count(Severity::kWarning);
    notes += report.Count(Severity::kNote);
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

void ReportTally(const CheckOptions& options, const CheckTally& t, std::ostream& out) {
  if (options.json) {
    out << nlohmann::json{{"command", "check"}, {"tables", options.dir},      {"passed", t.errors == 0},
                          {"files", t.files},   {"soundFiles", t.soundFiles}, {"filesWithErrors", t.badFiles},
                          {"errors", t.errors}, {"warnings", t.warnings},     {"notes", t.notes}}
               .dump(2)
        << "\n";
  } else {
    out << fmt::format("Checked {} files in {}: {} sound, {} with errors; {}, {}, {}.\n", kTableCount, options.dir.c_str(),
                       Count(t.soundFiles, "file", "files").c_str(), Count(t.badFiles, "file", "files").c_str(),
                       Count(t.errors, "error", "errors").c_str(), Count(t.warnings, "warning", "warnings").c_str(),
                       Count(t.notes, "note", "notes").c_str());
  }
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream&) {
  const std::string problem = TableSetProblem(options.dir);
  if (!problem.empty()) return ReportNoSet(options, problem, out);
  CheckTally tally;
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const std::string path = TableFilePath(options.dir, number);
    const TableFindings report = CheckTableFile(path, options.maxLines);
    tally.Add(number, path, report);
    // Text names only the files with something to say.
    if (!options.json && !report.Empty()) {
      out << TableHeading(number, path) << ":\n";
      report.Print(out);
    }
  }
  ReportTally(options, tally, out);
  return tally.errors > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace tqln::tool
