// Writing the imported set all or nothing: checked before the work, built
// beside DIR's ZEV folder and swapped in whole. A local stand-in for the
// tool's shared set writer, kept apart so that it can give way to it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/TableContents.h"

namespace tqln::tool {

struct ImportSetWrite {
  std::filesystem::path root, folder, staging;
};

// False with a sentence when the set can't or must not be written: DIR too
// long for the plug-in, a set there already and no `force`.
bool PrepareImportSetWrite(const std::string& root, bool force, ImportSetWrite& write, std::string& error);

// Writes the 35 tables (by position) beside the folder and swaps them in.
bool FinishImportSetWrite(ImportSetWrite& write, const std::vector<host::TableContents>& tables, std::string& error);

}  // namespace tqln::tool
