// Where the inspection commands (show, dump, pack, diff) put what they
// write: a file appears whole or not at all, never half-written, and never
// in the place of a table file unless a table is what is written.
#pragma once

#include <filesystem>
#include <string>

namespace tqln::tool {

class Figure;

// Whether `path` names one of the 35 table files (TQLN7316101.bin to
// TQLN7316507.bin), wherever it lies.
bool IsTableFileName(const std::filesystem::path& path);

// Refuses, with the reason in `reason`, an output path that a picture or a
// text file must not take: empty, a folder, or a table file's name. Made
// before any work is done, so that a bad path fails at once.
bool UsableOutputPath(const std::filesystem::path& path, std::string& reason);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so that readers see the old file or the new one. False with the
// system's reason when it can't; the temporary file is then removed.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string& reason);

// The figure saved the same way.
bool SaveFigureAtomically(Figure& figure, const std::filesystem::path& path, std::string& reason);

}  // namespace tqln::tool
