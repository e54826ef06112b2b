/*
 * Turns a table file as read into findings grouped by kind, which callers either print or count to
 * refuse the table. CheckTableRead judges the state of the file and, only when it is complete,
 * passes its contents on to the polar, scalar and azimuth checks. ReadCheckedTables and
 * CheckedTablesOf run the same content checks through ContentsRefusal, gather the refusals of the
 * tables they check and throw them together before a set is built. ReadWholeSet stands in front of
 * the file reading and turns a set that can't be read into an exception. Only findings of severity
 * kError refuse a table; warnings and notes let it through.
 */
#include "tools/tqln7316/analysis/TableChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "host/SetManifest.h"
#include "host/TableFile.h"
#include "host/TableShapes.h"
#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableFolder.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {

namespace fs = std::filesystem;
using host::TableContents;

namespace {

// Polar angles from here on have no azimuth row of their own.
constexpr double kNoAzimuthRowAngle = kAzimuthRowCount;
constexpr double kHalfTurn = 180.0;
constexpr double kFullTurn = 360.0;
// Lines of each kind of problem with which a command refuses a table.
constexpr int kRefusalLines = 3;

// Spells out NaN and the infinities and gives other values nine significant digits, so
// 12.3456789012 reads 12.3456789.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
  return fmt::format("{:.9g}", v);
}

// Checks the polar quantiles and then the table's scalar. coneAngle is in degrees, like the
// entries. One entry can give two findings, since the tests for a negative and for a decreasing
// value are separate from the chain of angle ranges further down.
void CheckPolarRow(const TableContents& t, TableFindings& report, double coneAngle) {
  const auto& p = t.polar;
  // Entry 0 is never read by the plug-in; only a non-number there is odd.
  if (!std::isfinite(p[0])) {
    report.Add(Severity::kWarning, "polar entry 0",
               "polar quantile row, entry 0, is " + Number(p[0]) + "; the plug-in never reads it, but it is normally 0.");
  }
  for (int k = 1; k < kPolarQuantileCount; ++k) {
    // Entries run from 1, as entry 0 takes no part in the drawing. A value that is not finite is
    // reported once and skipped, because the comparisons below would tell nothing about it.
    const double v = p[k];
    const std::string where = fmt::format("polar quantile row, entry {}, ", k);
    if (!std::isfinite(v)) {
      report.Add(Severity::kError, "polar not finite", where + "is " + Number(v) + ", not a finite angle.");
      continue;
    }
    if (v < 0) {
      report.Add(Severity::kError, "polar negative", where + "is " + Number(v) + " degrees, a negative scatter angle.");
      report.Explain("polar negative", "The plug-in redraws every ray that lands on a negative angle, which skews the distribution.");
    }
    // Entry 1 has no predecessor to respect, since entry 0 is not read. Equal neighbours pass.
    // Only the entry just before is compared, so one that follows a non-finite entry is not tested
    // for order: 5, NaN, 3 gives the NaN finding alone.
    if (k >= 2 && std::isfinite(p[k - 1]) && v < p[k - 1]) {
      report.Add(Severity::kError, "polar decreasing",
                 where + fmt::format("is {} degrees, below entry {} ({} degrees); quantiles must not decrease.",
                                Number(v).c_str(), k - 1, Number(p[k - 1]).c_str()));
    }
    // The ranges are tried from the largest angle down, so an entry gets the finding of the first
    // range it reaches and no other. With a cone limit of 10 degrees, say, 181 is an error, 175 a
    // warning as it lies at or above 170, 60 gives the note on row 50 and 20 the note on the cone
    // limit. Exactly 180 still counts as a scatter angle and falls to the warning.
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
      // Summarize and Explain are called again for every such entry; they overwrite the same text,
      // so repeating them adds nothing to the output.
      report.Summarize("polar 51 degrees or more",
                       "polar entries of 51 degrees or more, whose angles take their azimuths from row 50");
      report.Explain("polar 51 degrees or more",
                     "Row 50 serves every scatter angle from 50 degrees on, so the azimuth there can't change with "
                     "the angle.");
    } else if (v > coneAngle) {
      report.Add(Severity::kNote, "beyond cone limit",
                 where + fmt::format("is {} degrees, beyond the cone limit of {:.2f} degrees.", Number(v).c_str(), coneAngle));
      report.Summarize("beyond cone limit",
                       fmt::format("polar entries beyond the cone limit of {:.2f} degrees", coneAngle));
      report.Explain("beyond cone limit",
                     "Beyond the limit the plug-in tilts with S = cos(theta) instead of sqrt(1 - s2), so the direction follows the table's angle.");
    }
  }
  // Both scalar findings are warnings, so a table is never refused for its scalar here. 0 and 1
  // themselves are in range.
  if (!std::isfinite(t.scalar)) {
    report.Add(Severity::kWarning, "scalar", "table scalar is " + Number(t.scalar) + "; no computation uses it, but it is normally a number.");
  } else if (t.scalar < 0 || t.scalar > 1) {
    report.Add(Severity::kWarning, "scalar",
               fmt::format("table scalar is {}, {}; no computation uses it, but it is the total integrated scatter, a "
                           "share of the light from 0 to 1.",
                           Number(t.scalar), t.scalar < 0 ? "below 0" : "above 1"));
  }
}

// Checks the grid row by row. The quantiles must rise along the columns of a row; different rows
// are not compared with each other.
void CheckAzimuthGrid(const TableContents& t, TableFindings& report) {
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    for (int c = 0; c < kAzimuthColumnCount; ++c) {
      const double v = t.At(r, c);
      const std::string where = fmt::format("azimuth quantile grid, row {}, column {}, ", r, c);
      if (!std::isfinite(v)) {
        report.Add(Severity::kError, "azimuth not finite", where + "is " + Number(v) + ", not a finite angle.");
        continue;
      }
      // Both ends are allowed, so 0 and 360 pass. There is no skip after this finding: a row that
      // goes from 10 to -5 gives an error for the range and another for the order.
      if (v < 0 || v > kFullTurn) {
        report.Add(Severity::kError, "azimuth out of range", where + "is " + Number(v) + " degrees, outside 0 to 360 degrees.");
      }
      if (c >= 1) {
        // The neighbour may itself be NaN or infinite; it has had its own finding, and no order
        // can be judged against it.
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

// What check calls an error in a table's contents, a few lines of each
// kind under `where`; empty when it finds none.
std::string ContentsRefusal(const std::string& where, const TableContents& table) {
  // The findings are printed to a buffer first, because only the count returned tells whether they
  // are wanted. With no error, the warnings and notes printed there are dropped; with one, they go
  // into the refusal along with the errors.
  std::ostringstream problems;
  const int errors = CheckTableContents(table, problems, kRefusalLines);
  if (errors == 0) return {};
  return fmt::format("{}: check finds {}:\n{}", where, Count(errors, "error", "errors"), problems.str());
}

// Throws the refusals found, if any, with what to do: `action` and mend the set.
void RefuseWith(const std::string& refusals, const std::string& action) {
  // The caller can hand over its gathered text unconditionally, as an empty one means that every
  // table passed. The refusals end in a line break, so the advice starts on a line of its own.
  if (refusals.empty()) return;
  throw std::runtime_error(refusals + "What the plug-in draws from such a table means little; " + action +
                           " and mend the set.");
}

std::unique_ptr<ScatterTableSet> InMemorySet(const std::vector<TableContents>& contents) {
  // Tables are asked for by number but stored by position, so contents must have an element for
  // every position, including tables that were not read.
  return host::InMemoryTableSet([&](int number) { return contents[static_cast<std::size_t>(TablePosition(number))]; });
}

}  // namespace

const char* SeverityName(Severity s) {
  switch (s) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    case Severity::kNote: return "note";
  }
  // Reached only by a value that is none of the three enumerators.
  return "";
}

// Files a finding under its kind, keeping the text of the first maxLines_ and only counting the
// rest. The total per severity includes the hidden ones, so Count does not depend on how many
// lines are kept.
void TableFindings::Add(Severity severity, const std::string& kind, const std::string& text) {
  FindingGroup& group = groups_[kind];
  // Whether the kind is new can't be told from the map, since Explain or Summarize may have
  // created the group before its first finding. Testing hidden as well keeps a kind from entering
  // order_ twice when maxLines_ is 0 and no line is ever stored.
  if (group.lines.empty() && group.hidden == 0) {
    order_.push_back(kind);
    group.kind = kind;
  }
  // A group has one severity, that of its latest finding, so a kind should be used with the same
  // severity throughout.
  group.severity = severity;
  ++counts_[static_cast<int>(severity)];
  if (static_cast<int>(group.lines.size()) < maxLines_) {
    group.lines.push_back(text);
  } else {
    ++group.hidden;
  }
}

// Creates the group if need be but leaves order_ alone, so an explanation for a kind without
// findings is neither printed nor returned by Groups.
void TableFindings::Explain(const std::string& kind, const std::string& text) { groups_[kind].explanation = text; }

void TableFindings::Summarize(const std::string& kind, const std::string& text) { groups_[kind].summary = text; }

// Copies the groups in the order of order_, because the map itself would give them sorted by name.
std::vector<FindingGroup> TableFindings::Groups() const {
  std::vector<FindingGroup> groups;
  for (const std::string& kind : order_) groups.push_back(groups_.at(kind));
  return groups;
}

void TableFindings::Print(std::ostream& out, bool withNotes) const {
  for (const std::string& kind : order_) {
    const FindingGroup& group = groups_.at(kind);
    if (!withNotes && group.severity == Severity::kNote) continue;
    for (const std::string& line : group.lines) out << "  " << SeverityName(group.severity) << ": " << line << "\n";
    // With five lines kept and 12 findings of a kind, this says that there are 7 more.
    if (group.hidden > 0) {
      out << "  " << SeverityName(group.severity) << ": "
          << fmt::format("and {} more of the same kind ({}).", group.hidden, kind) << "\n";
    }
    if (!group.explanation.empty()) out << "    " << group.explanation << "\n";
  }
}

void CheckTableContents(const TableContents& table, TableFindings& findings) {
  CheckPolarRow(table, findings, ConeLimitAngle());
  CheckAzimuthGrid(table, findings);
}

// Gives a single error for a file that is not complete, and looks into read.contents only when it
// is.
TableFindings CheckTableRead(const host::TableFileRead& read, int maxLines) {
  TableFindings report(maxLines);
  switch (read.state) {
    case host::TableFileState::kMissing:
      report.Add(Severity::kError, "missing", "the file is missing.");
      break;
    case host::TableFileState::kNotRegular:
      report.Add(Severity::kError, "not a file", "this is not a regular file.");
      break;
    case host::TableFileState::kUnreadable:
      report.Add(Severity::kError, "unreadable", "the file can't be read: " + read.reason + ".");
      break;
    case host::TableFileState::kShort:
      // The difference is taken in unsigned arithmetic, so it relies on a short file having fewer
      // bytes than kTableFileBytes.
      report.Add(Severity::kError, "short",
                 fmt::format("the file has {} bytes, {} short of the {} a table needs.", read.bytes,
                             static_cast<std::uintmax_t>(kTableFileBytes) - read.bytes, kTableFileBytes));
      break;
    case host::TableFileState::kComplete:
      // Trailing bytes don't stop the check: the contents before them are examined as in a file of
      // the exact size.
      if (read.trailing > 0) {
        report.Add(Severity::kWarning, "trailing bytes",
                   fmt::format("the file has {} bytes after the table's {}; the plug-in ignores them.", read.trailing,
                               kTableFileBytes));
      }
      CheckTableContents(read.contents, report);
      break;
  }
  return report;
}

// The warning about the manifest is added after the findings of the file itself, so it comes last,
// and it does not raise the error count.
TableFindings CheckSetTable(const host::TableFileRead& read, int number, int maxLines, const std::vector<int>& changed) {
  TableFindings report = CheckTableRead(read, maxLines);
  if (std::find(changed.begin(), changed.end(), number) != changed.end()) {
    report.Add(Severity::kWarning, "changed since made",
               fmt::format("changed since the set was made: not the file {} names (edited by hand, or by pack)",
                           host::kManifestName));
  }
  return report;
}

// The number returned counts every error, also those that maxLines kept from being printed.
int CheckTableContents(const TableContents& table, std::ostream& out, int maxLines) {
  TableFindings report(maxLines);
  CheckTableContents(table, report);
  report.Print(out);
  return report.Count(Severity::kError);
}

std::string TableHeading(int number, const std::string& path) {
  return fmt::format("{} (table {}: incidence {:g} degrees polar, {:g} degrees folded azimuth)", path, number,
                     NodePolarAngle(number), NodeAzimuthAngle(number));
}

host::TableSetRead ReadWholeSet(const std::string& dir) {
  // A folder that is not there is one fact, not a missing file for each table.
  const std::string problem = TableSetProblem(dir);
  // Looked at before the read so that a wrong path gets a plain sentence instead of a failure for
  // each table.
  if (!problem.empty()) throw std::runtime_error(problem);
  host::TableSetRead set = host::ReadTableSet(dir);
  switch (set.state) {
    case host::TableSetRead::State::kRead:
      break;
    case host::TableSetRead::State::kNoFolder: {
      // Gone, or made a file, since it was looked at; or it can't be opened.
      const std::string now = TableSetProblem(dir);
      const fs::path zev = fs::path(host::TableFilePath(dir, kFirstTableNumber)).parent_path();
      // An empty second answer means that the folder is there after all, so the reason given by
      // the read is used; otherwise the fresh answer describes what is wrong now.
      throw std::runtime_error(now.empty() ? fmt::format("{} can't be opened: {}.", zev.string(), set.reason) : now);
    }
    case host::TableSetRead::State::kKeptChanging:
      throw std::runtime_error(fmt::format("The set in {} was replaced by another each of the {} times it was read; read "
                                           "it again once nothing writes it.",
                                           dir, kSetReadAttempts));
  }
  return set;
}

// Reads the whole set once, so the scalars and the tables come from the same read, then checks
// only the tables in numbers. A bad table outside numbers does not cause a refusal.
CheckedTables ReadCheckedTables(const std::string& dir, const std::vector<int>& numbers) {
  CheckedTables tables;
  // Sized for the full set at once, so that tables can be stored by position and those not asked
  // for stay default ones.
  tables.contents.assign(kTableCount, host::TableContents{});
  const host::TableSetRead set = ReadWholeSet(dir);
  for (const host::TableFileRead& read : set.tables) {
    // One value is pushed for every file, with NaN holding the place of an incomplete one;
    // skipping it would shift the later scalars to wrong positions.
    tables.scalars.push_back(read.state == host::TableFileState::kComplete ? read.contents.scalar
                                                                           : std::numeric_limits<double>::quiet_NaN());
  }
  std::string refusals;  // a line, or a file's lines, for each table refused
  for (const int number : numbers) {
    const std::string path = host::TableFilePath(dir, number);
    const host::TableFileRead& read = set.tables[static_cast<std::size_t>(TablePosition(number))];
    if (read.state != host::TableFileState::kComplete) {
      refusals += path + ": " +
                  (read.state == host::TableFileState::kMissing      ? "the file is missing"
                   : read.state == host::TableFileState::kNotRegular ? "this is not a regular file"
                   : read.state == host::TableFileState::kShort
                       ? fmt::format("the file has {} bytes, fewer than the {} of a table", read.bytes, kTableFileBytes)
                       : "the file can't be read: " + read.reason) +
                  ".\n";
      // The loop goes on after a refusal so that one exception can name every unusable table in
      // numbers.
      continue;
    }
    const std::string refusal = ContentsRefusal(path, read.contents);
    if (!refusal.empty()) {
      refusals += refusal;
      continue;
    }
    tables.contents[static_cast<std::size_t>(TablePosition(number))] = read.contents;
  }
  // Throws before the set is built, so a caller never receives a set in which a requested table
  // was refused.
  RefuseWith(refusals, "run tqln7316 check " + dir);
  tables.set = InMemorySet(tables.contents);
  return tables;
}

CheckedTables CheckedTablesOf(std::vector<host::TableContents> contents, const std::string& name) {
  // Must come before the loop, which indexes contents up to kTableCount. A wrong size is the
  // caller's mistake and gets std::invalid_argument, unlike bad table contents, which give
  // std::runtime_error.
  if (contents.size() != static_cast<std::size_t>(kTableCount)) {
    throw std::invalid_argument(fmt::format("A table set has {} tables, not {}.", kTableCount, contents.size()));
  }
  std::string refusals;
  for (int position = 0; position < kTableCount; ++position) {
    refusals += ContentsRefusal(fmt::format("{}, table {}", name, TableNumberAt(position)),
                                contents[static_cast<std::size_t>(position)]);
  }
  RefuseWith(refusals, "check " + name);
  CheckedTables tables;
  // The scalars are taken before contents is moved from; from then on only tables.contents holds
  // the tables, which is why the set is built from that.
  for (const TableContents& table : contents) tables.scalars.push_back(table.scalar);
  tables.contents = std::move(contents);
  tables.set = InMemorySet(tables.contents);
  return tables;
}

// Tests from the outside in and returns the first problem: the length of the name, the directory,
// then the folder of tables inside it. It does not look at the table files themselves.
std::string TableSetProblem(const std::string& dir) {
  if (dir.size() > kMaxTableRootLength) {
    return fmt::format("The directory name is {} characters long; the plug-in accepts at most {}.", dir.size(),
                       kMaxTableRootLength);
  }
  // With an error_code, status reports a failure through its result instead of throwing, and a
  // path that does not exist simply fails the exists test. Links are followed, so a link to a
  // directory counts as one.
  std::error_code error;
  const fs::file_status root = fs::status(dir, error);
  if (!fs::exists(root)) return "There is no directory " + dir + ".";
  if (!fs::is_directory(root)) return dir + " is a file, not a directory.";
  // The folder is derived from the path of the first table, so its name is not spelled out a
  // second time here.
  const fs::path zev = fs::path(host::TableFilePath(dir, kFirstTableNumber)).parent_path();
  const fs::file_status folder = fs::status(zev, error);
  if (!fs::exists(folder)) return "There is no folder " + zev.string() + "; the plug-in looks for the tables there.";
  if (!fs::is_directory(folder)) return zev.string() + " is a file, not a folder; the plug-in looks for the tables in it.";
  return {};
}

std::string UnwritableScalar(double scalar) {
  // There is no upper bound: 1.02 may be written, although CheckPolarRow warns of a scalar above
  // 1. NaN and the infinities fail the first test.
  if (std::isfinite(scalar) && scalar >= 0) return {};
  return fmt::format("the table scalar is {}, not the total integrated scatter a table holds, a share of the light from 0 "
                     "up",
                     Number(scalar));
}

}  // namespace tqln::tool
