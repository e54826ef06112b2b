// Table sets that a careless or hostile installation can leave below the
// table root: broken file layouts that the load must refuse, and files of the
// right size whose numbers no measurement gives. Shared by the hostile-table
// tests and the fuzz target.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TableSetWriter.h"

namespace tqln::test {

// The set every hostile case starts from: polar quantiles rising linearly to
// a few degrees (a different slope per table, so that the table choice shows),
// uniform azimuths.
TableContents WellFormedTable(int number);
void WriteWellFormedSet(const std::filesystem::path& root);

// What is wrong with one table file (or with the directories above it).
enum class Breakage {
  kMissing,          // the file is not there
  kShortByOneByte,   // 74,459 bytes
  kEmpty,            // 0 bytes
  kMuchLonger,       // a megabyte of extra bytes after the table: loads as the table
  kDirectory,        // a directory of that name instead of a file
  kTableDirIsFile,   // ZEV is a regular file
  kRootIsFile,       // the table root itself is a regular file
};

struct BreakageCase {
  Breakage breakage;
  const char* name;
  bool loads;  // whether a load of the set can succeed
};
const std::vector<BreakageCase>& AllBreakages();

// Writes the well-formed set below `root` and then breaks table `number`.
void WriteBrokenSet(const std::filesystem::path& root, Breakage breakage, int number);
// Breaks table `number` of an existing well-formed set.
void Break(const std::filesystem::path& root, Breakage breakage, int number);

// Contents of the right size that no measurement gives.
struct HostileContents {
  const char* name;
  TableContents table;
};
std::vector<HostileContents> AllHostileContents();

}  // namespace tqln::test
