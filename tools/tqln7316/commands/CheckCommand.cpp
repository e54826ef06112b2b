#include "tools/tqln7316/commands/CheckCommand.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <map>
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
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

using host::TableFilePath;

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& options) {
  CLI::App* sub = app.add_subcommand("check", "Check the 35 files of a table set and report every problem.");
  sub->footer(
      "Exit status 1 when a file has an error, or the folder is missing.\n"
      "Example: tqln7316 check tables --max-lines 3");
  AddDirectoryArgument(sub, options.dir, "Table root directory (the files lie in its ZEV folder)");
  sub->add_option("--max-lines", options.maxLines, "Lines per file and kind of problem before the rest is only counted")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  AddJsonOption(sub, options.json);
  return sub;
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

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out) {
  if (options.dir.size() > kMaxTableRootLength) {
    return ReportNoSet(options,
                       fmt::format("The directory name is {} characters long; the plug-in accepts at most {}.",
                                   options.dir.size(), kMaxTableRootLength),
                       out);
  }
  // A folder that is not there, or not a folder, is one fact, not 35.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status root = fs::status(options.dir, error);
  if (!fs::exists(root)) return ReportNoSet(options, "There is no directory " + options.dir + ".", out);
  if (!fs::is_directory(root)) return ReportNoSet(options, options.dir + " is a file, not a directory.", out);
  const fs::path zev = fs::path(TableFilePath(options.dir, kFirstTableNumber)).parent_path();
  const fs::file_status folder = fs::status(zev, error);
  if (!fs::exists(folder)) {
    return ReportNoSet(options, "There is no folder " + zev.string() + "; the plug-in looks for the tables there.", out);
  }
  if (!fs::is_directory(folder)) {
    return ReportNoSet(options, zev.string() + " is a file, not a folder; the plug-in looks for the tables in it.", out);
  }

  int errors = 0, warnings = 0, notes = 0, badFiles = 0, soundFiles = 0;
  nlohmann::json files = nlohmann::json::array();
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const std::string path = TableFilePath(options.dir, number);
    const TableFindings report = CheckTableFile(path, options.maxLines);
    errors += report.Count(Severity::kError);
    warnings += report.Count(Severity::kWarning);
    notes += report.Count(Severity::kNote);
    if (report.Count(Severity::kError) > 0) ++badFiles;
    else ++soundFiles;
    if (options.json) {
      files.push_back({{"table", number},
                       {"path", path},
                       {"errors", report.Count(Severity::kError)},
                       {"warnings", report.Count(Severity::kWarning)},
                       {"notes", report.Count(Severity::kNote)},
                       {"problems", FindingsJson(report)}});
    } else if (!report.Empty()) {
      out << TableHeading(number, path) << ":\n";
      report.Print(out);
    }
  }
  if (options.json) {
    out << nlohmann::json{{"command", "check"}, {"tables", options.dir},    {"passed", errors == 0},
                          {"files", files},     {"soundFiles", soundFiles}, {"filesWithErrors", badFiles},
                          {"errors", errors},   {"warnings", warnings},     {"notes", notes}}
               .dump(2)
        << "\n";
  } else {
    out << fmt::format("Checked {} files in {}: {} sound, {} with errors; {}, {}, {}.\n", kTableCount, options.dir.c_str(),
                       Count(soundFiles, "file", "files").c_str(), Count(badFiles, "file", "files").c_str(),
                       Count(errors, "error", "errors").c_str(), Count(warnings, "warning", "warnings").c_str(),
                       Count(notes, "note", "notes").c_str());
  }
  return errors > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace tqln::tool
