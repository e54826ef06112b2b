/*
 * Puts output in place by writing a temporary file in the target's folder and renaming it over the
 * target. WriteFileAtomically and SaveFigureAtomically differ just in who produces the bytes; both
 * take the name from TemporaryBeside and finish with RenameOver. Neither calls UsableOutputPath,
 * which is a separate check for the caller to make first.
 */
#include "tools/tqln7316/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <system_error>

#include <fmt/format.h>

#include "tools/tqln7316/Plot.h"

namespace tqln::tool {
namespace {

// A name beside `path` that no other writer picks: the process's clock and a
// counter, and the final name's extension kept (the figure's format follows
// it).
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  // Separates names made within the same clock tick; it is atomic so that threads can't draw the
  // same number.
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // For out/plot.png the first name is out/.plot.partial-, the ticks in hexadecimal, then -0.png.
  // Staying in the same folder keeps the rename within one file system.
  const std::string name = fmt::format(".{}.partial-{:x}-{}{}", path.stem().string(), ticks, counter++,
                                       path.extension().string());
  return path.parent_path() / name;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error) return true;
  // The message is taken before the clean-up, because remove() reuses the same error variable.
  reason = error.message();
  std::filesystem::remove(from, error);
  return false;
}

}  // namespace

bool IsTableFileName(const std::filesystem::path& path) {
  // The whole name must match, letter case included: TQLN7316307.bin is a table file's name,
  // TQLN7316108.bin is not.
  static const std::regex kTableName("TQLN7316[1-5]0[1-7]\\.bin");
  return std::regex_match(path.filename().string(), kTableName);
}

bool UsableOutputPath(const std::filesystem::path& path, std::string& reason) {
  if (path.empty()) {
    reason = "the file name is empty";
    return false;
  }
  if (IsTableFileName(path)) {
    reason = "that is a table file's name; it would take a table's place";
    return false;
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    reason = "that is a folder";
    return false;
  }
  // A bare file name has an empty parent path, which means the current folder.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (!std::filesystem::is_directory(folder, error)) {
    reason = "there is no folder " + folder.string();
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string& reason) {
  const std::filesystem::path temporary = TemporaryBeside(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      reason = std::strerror(errno);
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here; the
    // stream is therefore tested again afterwards.
    out.close();
    if (!out) {
      reason = std::strerror(errno);
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  return RenameOver(temporary, path, reason);
}

bool SaveFigureAtomically(Figure& figure, const std::filesystem::path& path, std::string& reason) {
  const std::filesystem::path temporary = TemporaryBeside(path);
  if (!figure.Save(temporary.string(), reason)) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return RenameOver(temporary, path, reason);
}

}  // namespace tqln::tool
