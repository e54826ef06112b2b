/*
 * Goes through the files of a table set one by one, sorts what it finds into errors, warnings and
 * notes, and prints the result as text or as one JSON object. RunCheck first makes sure that the
 * folders are there, then gives each file a fresh FileReport, which the polar and azimuth checks
 * fill and which is then added to the totals. Only errors decide the exit status.
 * CheckTableContents runs the same two checks on a table already in memory.
 */
#include "tools/tqln7316/CheckCommand.h"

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
#include "tools/tqln7316/CommandSetup.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {

using host::ReadTableFile;
using host::TableContents;
using host::TableFilePath;
using host::TableFileRead;
using host::TableFileState;

namespace {

// Polar angles from here on have no azimuth row of their own.
constexpr double kNoAzimuthRowAngle = kAzimuthRowCount;
constexpr double kHalfTurn = 180.0;
constexpr double kFullTurn = 360.0;

// The values index counts_ in FileReport, so another severity needs a longer array there.
enum class Severity { kError, kWarning, kNote };

const char* SeverityName(Severity s) {
  switch (s) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    case Severity::kNote: return "note";
  }
  return "";
}

// Problems of one file, grouped by kind so that a file with thousands of bad
// entries prints a few of each kind and a count of the rest.
class FileReport {
 public:
  // Counts every problem by severity, also when its line is not kept. With maxLines_ at 5, seven
  // problems of one kind leave 5 lines, a hidden count of 2 and a severity count of 7.
  void Add(Severity severity, const std::string& kind, const std::string& text) {
    auto& group = groups_[kind];
    // The lookup above has already created the group, so the map can't tell whether the kind is
    // new; a group with neither lines nor hidden problems is. This enters each kind in order_
    // once.
    if (group.lines.empty() && group.hidden == 0) order_.push_back(kind);
    // The last call sets the severity of the whole group, so a kind must be added with the same
    // severity throughout.
    group.severity = severity;
    ++counts_[static_cast<int>(severity)];
    if (static_cast<int>(group.lines.size()) < maxLines_) {
      group.lines.push_back(text);
    } else {
      ++group.hidden;
    }
  }
  // An explanation printed once after the lines of a kind.
  void Explain(const std::string& kind, const std::string& text) { groups_[kind].explanation = text; }
  // Acts on later calls of Add only, so it belongs before the checks.
  void SetMaxLines(int n) { maxLines_ = n; }
  int Count(Severity s) const { return counts_[static_cast<int>(s)]; }
  // Notes count as content too. An explanation alone does not, because only Add extends order_.
  bool Empty() const { return order_.empty(); }

  // Walks order_ and not the map, so that the kinds come out as they were first found and not
  // sorted by name. Print does the same.
  nlohmann::json Json() const {
    nlohmann::json problems = nlohmann::json::array();
    for (const auto& kind : order_) {
      const auto& group = groups_.at(kind);
      nlohmann::json g = {{"severity", SeverityName(group.severity)}, {"kind", kind}, {"lines", group.lines},
                          {"more", group.hidden}};
      if (!group.explanation.empty()) g["explanation"] = group.explanation;
      problems.push_back(g);
    }
    return problems;
  }

  void Print(std::ostream& out) const {
    for (const auto& kind : order_) {
      const auto& group = groups_.at(kind);
      for (const auto& line : group.lines) out << "  " << SeverityName(group.severity) << ": " << line << "\n";
      if (group.hidden > 0) {
        out << "  " << SeverityName(group.severity) << ": "
            << fmt::format("and {} more of the same kind ({}).", group.hidden, kind.c_str()) << "\n";
      }
      if (!group.explanation.empty()) out << "    " << group.explanation << "\n";
    }
  }

 private:
  struct Group {
    Severity severity = Severity::kError;
    std::vector<std::string> lines;
    int hidden = 0;
    std::string explanation;
  };
  std::map<std::string, Group> groups_;
  std::vector<std::string> order_;
  // Indexed by Severity: errors, warnings, notes.
  int counts_[3] = {0, 0, 0};
  int maxLines_ = 5;
};

// Nine significant digits are enough to tell any two different single-precision values apart, so
// two unequal neighbours don't print alike in a message about their order.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
  return fmt::format("{:.9g}", v);
}

// Tests each entry from 1 on by itself and against the one before it. The sign and order tests
// stand apart from the chain of range tests, so one entry can count more than once: -3 after 2 is
// both negative and decreasing.
void CheckPolarRow(const TableContents& t, FileReport& report, double coneAngle) {
  const auto& p = t.polar;
  // Entry 0 is never read by the plug-in; only a non-number there is odd.
  if (!std::isfinite(p[0])) {
    report.Add(Severity::kWarning, "polar entry 0",
               "polar quantile row, entry 0, is " + Number(p[0]) + "; the plug-in never reads it, but it is normally 0.");
  }
  for (int k = 1; k < kPolarQuantileCount; ++k) {
    const double v = p[k];
    const std::string where = fmt::format("polar quantile row, entry {}, ", k);
    if (!std::isfinite(v)) {
      report.Add(Severity::kError, "polar not finite", where + "is " + Number(v) + ", not a finite angle.");
      // The tests below need a finite angle; an infinity would otherwise be reported a second time
      // as beyond 180 degrees.
      continue;
    }
    if (v < 0) {
      report.Add(Severity::kError, "polar negative", where + "is " + Number(v) + " degrees, a negative scatter angle.");
      report.Explain("polar negative", "The plug-in redraws every ray that lands on a negative angle, which skews the distribution.");
    }
    // Entry 1 is not compared, because entry 0 is no quantile in use. A predecessor that is not
    // finite is passed over, or the entry after +infinity would be called decreasing as well.
    // Equal neighbours are allowed.
    if (k >= 2 && std::isfinite(p[k - 1]) && v < p[k - 1]) {
      report.Add(Severity::kError, "polar decreasing",
                 where + fmt::format("is {} degrees, below entry {} ({} degrees); quantiles must not decrease.",
                                Number(v).c_str(), k - 1, Number(p[k - 1]).c_str()));
    }
    // The chain goes from the highest limit down and reports the first match only, so the order of
    // the branches matters. With a cone limit of 10 degrees, say, 175 is folded forward (170 or
    // more), 60 gets the note on row 50, 20 the note on the cone limit, and 5 nothing.
    if (v > kHalfTurn) {
      report.Add(Severity::kError, "polar beyond 180 degrees",
                 where + "is " + Number(v) + " degrees, beyond 180 degrees: not a scatter angle.");
    } else if (v >= kHalfTurn - coneAngle) {
      report.Add(Severity::kWarning, "polar folded forward",
                 where + fmt::format("is {} degrees; from {:.2f} degrees on the plug-in tilts forward, to 180 degrees "
                                     "less the angle.", Number(v), kHalfTurn - coneAngle));
      report.Explain("polar folded forward",
                     "There the squared sine of the angle is back within the cone limit, where the plug-in takes "
                     "S = sqrt(1 - s2), which is positive.");
    } else if (v >= kNoAzimuthRowAngle) {
      report.Add(Severity::kNote, "polar 51 degrees or more",
                 where + "is " + Number(v) + " degrees; angles of 51 degrees or more take their azimuths from row 50.");
      report.Explain("polar 51 degrees or more",
                     "Row 50 serves every scatter angle from 50 degrees on, so the azimuth there can't change with "
                     "the angle.");
    } else if (v > coneAngle) {
      report.Add(Severity::kNote, "beyond cone limit",
                 where + fmt::format("is {} degrees, beyond the cone limit of {:.2f} degrees.", Number(v).c_str(), coneAngle));
      report.Explain("beyond cone limit",
                     "Beyond the limit the plug-in tilts with S = cos(theta) instead of sqrt(1 - s2), so the direction follows the table's angle.");
    }
  }
  if (!std::isfinite(t.scalar)) {
    report.Add(Severity::kWarning, "scalar", "table scalar is " + Number(t.scalar) + "; no computation uses it, but it is normally a number.");
  }
}

// Takes each row as a quantile row of its own: the order is compared between neighbouring columns,
// never from one row to the next. Unlike polar entry 0, column 0 gets the finite and range tests
// in full. Both 0 and 360 degrees are in range.
void CheckAzimuthGrid(const TableContents& t, FileReport& report) {
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      const double v = t.At(r, c);
      const std::string where = fmt::format("azimuth quantile grid, row {}, column {}, ", r, c);
      if (!std::isfinite(v)) {
        report.Add(Severity::kError, "azimuth not finite", where + "is " + Number(v) + ", not a finite angle.");
        continue;
      }
      if (v < 0 || v > kFullTurn) {
        report.Add(Severity::kError, "azimuth out of range", where + "is " + Number(v) + " degrees, outside 0 to 360 degrees.");
      }
      // A value out of range still comes here, so -5 after 10 gives two errors.
      if (c >= 1) {
        const double before = t.At(r, c - 1);
        if (std::isfinite(before) && v < before) {
          report.Add(Severity::kError, "azimuth decreasing",
                     where + fmt::format("is {} degrees, below column {} ({} degrees); quantiles must not decrease.",
                                    Number(v).c_str(), c - 1, Number(before).c_str()));
        }
      }
    }
  }
}

std::string FileHeading(int number, const std::string& path) {
  return fmt::format("{} (table {}: incidence {:g} degrees polar, {:g} degrees folded azimuth)", path, number,
                     NodePolarAngle(number), NodeAzimuthAngle(number));
}

}  // namespace

// A result of 0 can come with printed lines, since warnings and notes are printed but not counted
// in it.
int CheckTableContents(const TableContents& table, std::ostream& out, int maxLines) {
  FileReport report;
  report.SetMaxLines(maxLines);
  CheckPolarRow(table, report, ConeLimitAngle());
  CheckAzimuthGrid(table, report);
  report.Print(out);
  return report.Count(Severity::kError);
}

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& options) {
  CLI::App* sub = app.add_subcommand("check", "Check the 35 files of a table set and report every problem.");
  sub->footer(
      "Exit status 1 when a file has an error, or the folder is missing.\n"
      "Example: tqln7316 check tables --max-lines 3");
  AddDirectoryArgument(sub, options.dir, "Table root directory (the files lie in its ZEV folder)");
  // CLI11 keeps a reference to options.maxLines and writes to it while parsing, so `options` must
  // live at least until then. PositiveNumber refuses 0, so at least one line of each kind is
  // shown.
  sub->add_option("--max-lines", options.maxLines, "Lines per file and kind of problem before the rest is only counted")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  AddJsonOption(sub, options.json);
  return sub;
}

namespace {

// One line, as text or JSON, for a set that can't be checked file by file.
int ReportNoSet(const CheckOptions& options, const std::string& problem, std::ostream& out) {
  // Shares the keys `command`, `tables` and `passed` with the full report, so that a reader can
  // test `passed` in either case; `problem` appears only here.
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
  // With an error code passed in, fs::status does not throw. It follows symbolic links, so a link
  // to a directory is accepted as one.
  std::error_code error;
  const fs::file_status root = fs::status(options.dir, error);
  if (!fs::exists(root)) return ReportNoSet(options, "There is no directory " + options.dir + ".", out);
  if (!fs::is_directory(root)) return ReportNoSet(options, options.dir + " is a file, not a directory.", out);
  // The folder is taken from the path of a table file, so that this test and the reads below look
  // in the same place.
  const fs::path zev = fs::path(TableFilePath(options.dir, kFirstTableNumber)).parent_path();
  const fs::file_status folder = fs::status(zev, error);
  if (!fs::exists(folder)) {
    return ReportNoSet(options, "There is no folder " + zev.string() + "; the plug-in looks for the tables there.", out);
  }
  if (!fs::is_directory(folder)) {
    return ReportNoSet(options, zev.string() + " is a file, not a folder; the plug-in looks for the tables in it.", out);
  }

  const double coneAngle = ConeLimitAngle();
  int errors = 0, warnings = 0, notes = 0, badFiles = 0, soundFiles = 0;
  nlohmann::json files = nlohmann::json::array();
  for (int position = 0; position < kTableCount; ++position) {
    const int number = TableNumberAt(position);
    const std::string path = TableFilePath(options.dir, number);
    // A new report for every file makes the line limit count per file and lets the counts be added
    // to the totals once.
    FileReport report;
    report.SetMaxLines(options.maxLines);
    const TableFileRead read = ReadTableFile(path);
    // Only a complete file has its contents checked; each of the other states gives exactly one
    // error.
    switch (read.state) {
      case TableFileState::kMissing:
        report.Add(Severity::kError, "missing", "the file is missing.");
        break;
      case TableFileState::kNotRegular:
        report.Add(Severity::kError, "not a file", "this is not a regular file.");
        break;
      case TableFileState::kUnreadable:
        report.Add(Severity::kError, "unreadable", "the file can't be read: " + read.reason + ".");
        break;
      case TableFileState::kShort:
        // The subtraction is unsigned and relies on kShort meaning fewer bytes than a table has;
        // with more it would wrap round to a huge number.
        report.Add(Severity::kError, "short",
                   fmt::format("the file has {} bytes, {} short of the {} a table needs.", read.bytes,
                          static_cast<std::uintmax_t>(kTableFileBytes) - read.bytes, kTableFileBytes));
        break;
      case TableFileState::kComplete:
        // Trailing bytes are only a warning, and the table before them is checked as usual.
        if (read.trailing > 0) {
          report.Add(Severity::kWarning, "trailing bytes",
                     fmt::format("the file has {} bytes after the table's {}; the plug-in ignores them.", read.trailing,
                            kTableFileBytes));
        }
        CheckPolarRow(read.contents, report, coneAngle);
        CheckAzimuthGrid(read.contents, report);
        break;
    }
    errors += report.Count(Severity::kError);
    warnings += report.Count(Severity::kWarning);
    notes += report.Count(Severity::kNote);
    // A file with only warnings or notes is sound, so the two counts always add up to kTableCount.
    if (report.Count(Severity::kError) > 0) ++badFiles;
    else ++soundFiles;
    // JSON lists every file, also one without problems, and is printed in one piece after the
    // loop. Text names only the files with something to report, as they are read.
    if (options.json) {
      files.push_back({{"table", number},
                       {"path", path},
                       {"errors", report.Count(Severity::kError)},
                       {"warnings", report.Count(Severity::kWarning)},
                       {"notes", report.Count(Severity::kNote)},
                       {"problems", report.Json()}});
    } else if (!report.Empty()) {
      out << FileHeading(number, path) << ":\n";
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
  // Agrees with `passed` in the JSON: both depend on errors alone, so a set with three warnings
  // and no error succeeds.
  return errors > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace tqln::tool
