// The checks of a table file: every problem the plug-in would meet in it,
// with its field, index and value, grouped by kind so that a file with
// thousands of bad entries gives a few lines of each kind and a count of the
// rest. check prints them; the commands that write or draw tables refuse
// what they find to be errors.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/TableContents.h"
#include "host/TableSetRead.h"
#include "tables/ScatterTable.h"

namespace tqln::tool {

enum class Severity { kError, kWarning, kNote };

const char* SeverityName(Severity severity);

// The problems of one kind in one file.
struct FindingGroup {
  Severity severity = Severity::kError;
  std::string kind;
  std::vector<std::string> lines;  // the first few, in the order found
  int hidden = 0;                  // how many more were found
  std::string explanation;         // said once after the lines, may be empty
  // What every finding of the kind is, after their count, when the kind is
  // told in one line for many tables ("polar entries beyond ..."); empty:
  // the kind's name stands for it.
  std::string summary;
};

// The problems of one file.
class TableFindings {
 public:
  explicit TableFindings(int maxLines = 5) : maxLines_(maxLines) {}
  void Add(Severity severity, const std::string& kind, const std::string& text);
  // An explanation given once after the lines of a kind.
  void Explain(const std::string& kind, const std::string& text);
  // What the findings of a kind are, said when they are counted rather than listed.
  void Summarize(const std::string& kind, const std::string& text);
  int Count(Severity severity) const { return counts_[static_cast<int>(severity)]; }
  bool Empty() const { return order_.empty(); }
  // The groups in the order their kinds were first found.
  std::vector<FindingGroup> Groups() const;
  // Two spaces in, one line a finding, as check prints them; the notes only
  // `withNotes`.
  void Print(std::ostream& out, bool withNotes = true) const;

 private:
  std::map<std::string, FindingGroup> groups_;
  std::vector<std::string> order_;
  int counts_[3] = {0, 0, 0};
  int maxLines_;
};

// The findings in a table's contents.
void CheckTableContents(const host::TableContents& table, TableFindings& findings);
// A table file as read (host::ReadTableFile, or a file of a set read
// whole), checked: a missing, short or unreadable file is one error,
// trailing bytes a warning.
TableFindings CheckTableRead(const host::TableFileRead& read, int maxLines);
// check's findings in the file of table `number` of a set, as read, and a
// warning when it is not the file the set's manifest names: `changed` holds
// those tables (host's ChangedTables).
TableFindings CheckSetTable(const host::TableFileRead& read, int number, int maxLines, const std::vector<int>& changed);
// The contents' findings printed as check prints them; gives the number of
// errors. For the commands that write a table from other input, so that they
// refuse what check refuses.
int CheckTableContents(const host::TableContents& table, std::ostream& out, int maxLines);

// "PATH (table N: incidence P degrees polar, A degrees folded azimuth)".
std::string TableHeading(int number, const std::string& path);

// Tables of one set read from their files, each refused with check's reason
// when it is missing, short or holds what check calls an error; the set
// holds them at their positions (the others empty) for the library's code.
struct CheckedTables {
  std::unique_ptr<ScatterTableSet> set;
  std::vector<host::TableContents> contents;  // by position, empty where not read
  // Every table's scalar by position, of the same read, NaN where its file
  // is not a whole table; for a set in memory, its scalars.
  std::vector<double> scalars;
};

// The 35 files of the set in `dir`, read from its one ZEV folder, as they
// are: a set swapped in meanwhile gives the old set or the new one whole.
// Throws std::runtime_error with one sentence when there is no set to read
// file by file (TableSetProblem), or when other sets kept being swapped in
// while it was read.
host::TableSetRead ReadWholeSet(const std::string& dir);

// The tables `numbers` of the set in `dir`, read whole (ReadWholeSet). When
// any of them can't be used, throws std::runtime_error whose what() gives
// the reason of each, one line (or one file's lines) after the other, and
// what to do.
CheckedTables ReadCheckedTables(const std::string& dir, const std::vector<int>& numbers);

// The 35 tables given by position (a set in memory, `name` saying what it is
// in messages), each refused as ReadCheckedTables refuses one that holds
// what check calls an error.
CheckedTables CheckedTablesOf(std::vector<host::TableContents> contents, const std::string& name);

// Why a set can't be checked file by file (its name is too long for the
// plug-in, or there is no folder of tables), or empty. A folder that is not
// there, or not a folder, is one fact, not 35.
std::string TableSetProblem(const std::string& dir);

// What makes a table's scalar unfit to be written, or "". The scalar is the
// node's total integrated scatter, the scatter fraction the host is given:
// one that is not a number, or below 0, is no share of the light. check
// only warns of it in a file already there, which the plug-in loads all the
// same (it never reads the scalar); the writers refuse to make one.
std::string UnwritableScalar(double scalar);

}  // namespace tqln::tool
