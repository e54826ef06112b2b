/*
 * Carries a command's outputs from a named place to a finished file, and keeps other files out of
 * the table folder. Outputs::Open claims each place before the work and throws if it can't, while
 * Outputs::Commit runs the caller's writer afterwards and turns a std::runtime_error into recorded
 * state. Status, Json and SayWritten read that state, so they are complete only after the last
 * Commit. TableSetOutput takes the same two steps for a table set, but its Commit throws on
 * failure. Bad usage is thrown as std::invalid_argument, other failures as std::runtime_error.
 */
#include "tools/tqln7316/commands/Outputs.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/platform/Platform.h"

namespace tqln::tool {

// The sentences are format strings filled in later, so a noun must hold no braces: fmt would read
// them as fields. With the noun "report" and the reason "disk full", a failure reads "The report
// can't be written: disk full.", and the place passed as {0} goes unused.
OutputWords NamedOutput(const std::string& noun, const std::string& key) {
  const std::string cant = "The " + noun + " can't be written: {1}.";
  return OutputWords{key, cant, cant, "Wrote the " + noun + " to {0}."};
}

OutputWords PlacedOutput(const std::string& noun, const std::string& key) {
  OutputWords words = NamedOutput(noun, key);
  words.failed = "The " + noun + " can't be written to {0}: {1}.";
  return words;
}

std::string OutputFile::Refusal(const std::string& reason) const {
  return fmt::format(fmt::runtime(words.refused), place_, reason);
}

void OutputFile::Write(const std::string& bytes) {
  // errno is read straight after the short write, before another call can change it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream()) != bytes.size()) {
    throw std::runtime_error(host::SystemReason(errno));
  }
}

void OutputFile::Write(const Figure& figure) {
  std::string reason;
  if (!figure.Write(stream(), place_, reason)) throw std::runtime_error(reason);
}

OutputFile* Outputs::Open(const std::string& place, OutputWords words) {
  if (place.empty()) return nullptr;
  OutputFile& file = files_.emplace_back(place, std::move(words));
  std::string reason;
  if (!host::OpenOutputFile(place, file.file_, reason)) {
    // The sentence is built before pop_back, which destroys the file holding its words and place.
    const std::string refusal = file.Refusal(reason);
    files_.pop_back();
    throw std::runtime_error(refusal);
  }
  // The list keeps ownership: the pointer is good as long as this entry stays in it, however many
  // places are opened later.
  return &file;
}

void Outputs::CheckPictureName(const std::string& place) {
  if (place.empty()) return;
  PictureFormat format;
  std::string reason;
  if (!PictureFormatOf(place, format, reason)) throw std::invalid_argument(reason);
}

void Outputs::Commit(OutputFile* file, const std::function<void(OutputFile&)>& write, std::ostream& err) {
  if (file == nullptr) return;
  std::string reason;
  try {
    write(*file);
    // A failed rename is thrown into the handler below, so it is reported just like a failed
    // write. An exception that is not a std::runtime_error passes through and is not recorded.
    if (!file->file_.Commit(reason)) throw std::runtime_error(reason);
  } catch (const std::runtime_error& e) {
    // What was written so far goes with the temporary.
    file->file_.temporary().Discard();
    err << fmt::format(fmt::runtime(file->words.failed), file->place_, e.what()) << "\n";
    json_[file->words.key + "_error"] = e.what();
    failed_ = true;
    return;
  }
  written_.push_back(fmt::format(fmt::runtime(file->words.wrote), file->place_));
  json_[file->words.key] = file->place_;
}

// A failed output replaces whatever status the command passes in, not just success.
int Outputs::Status(int status) const { return failed_ ? kExitFailed : status; }

void Outputs::SayWritten(std::ostream& out) const {
  for (const std::string& line : written_) out << line << "\n";
}

void RefuseLongTableRoot(const std::string& dir) {
  if (host::TableFilePath(dir, kFirstTableNumber).empty()) {
    throw std::invalid_argument(
        fmt::format("The directory name is {} characters long; the plug-in accepts at most 379.", dir.size()));
  }
}

namespace {

namespace fs = std::filesystem;

// Whether `place` is `folder` or lies inside it, name by name after links
// are followed as far as the paths exist; in any case where the file system
// ignores case.
bool LiesWithin(const fs::path& place, const fs::path& folder) {
  std::error_code ignored;
  const fs::path p = fs::weakly_canonical(fs::absolute(place, ignored), ignored).lexically_normal();
  const fs::path d = fs::weakly_canonical(fs::absolute(folder, ignored), ignored).lexically_normal();
  auto lower = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  auto same = [&](const fs::path& a, const fs::path& b) {
    return FileNamesIgnoreCase() ? lower(a.string()) == lower(b.string()) : a == b;
  };
  // Whole names are compared, not text: for the folder set/ZEV, set/ZEV/a.csv lies within, while
  // set/ZEV2/a.csv does not, though its text begins the same.
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    // A trailing separator leaves an empty last name, which every path has.
    if (di->empty()) continue;
    if (pi == p.end() || !same(*pi, *di)) return false;
  }
  return true;
}

}  // namespace

void RefuseInsideTableFolder(const std::string& place, const std::string& tableRoot, const OutputInSet& output) {
  if (place.empty()) return;
  // Taking the folder from a table file's own path keeps this check in step with where host looks
  // for the tables.
  const fs::path tables = fs::path(host::TableFilePath(tableRoot, kFirstTableNumber)).parent_path();
  if (!LiesWithin(place, tables)) return;
  throw std::invalid_argument(fmt::format("{} can't go into {}, the folder of the tables: name a {} outside it ({} {}, "
                                          "say).",
                                          output.noun, tables.string(), output.kind, output.option,
                                          (tables.parent_path() / output.example).string()));
}

namespace {

// A root whose last name is the tables' own folder would put the set one
// folder deeper (DIR/ZEV/ZEV), where nothing that is given DIR looks: the
// user meant the parent. Refused before anything is made.
void RefuseTableFolderAsRoot(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path folderName = fs::path(host::TableFilePath(dir, kFirstTableNumber)).parent_path().filename();
  fs::path root = fs::path(dir).lexically_normal();
  // "set/ZEV/" normalises to "set/ZEV/", whose last name is empty.
  if (root.filename().empty()) root = root.parent_path();
  // For the root set/ZEV the message suggests set; a bare ZEV has an empty parent, which is shown
  // as ".".
  if (folderName.empty() || root.filename() != folderName) return;
  const fs::path parent = root.parent_path();
  throw std::invalid_argument(fmt::format(
      "{} is the folder of tables itself; give the folder that holds it ({}) as the table root, and the tables go "
      "into its {} folder.",
      dir, parent.empty() ? std::string(".") : parent.string(), folderName.string()));
}

}  // namespace

// Both root checks come before the set is prepared, so bad usage is refused first. write_ then
// carries the prepared state on to Commit and SayKept.
TableSetOutput::TableSetOutput(const std::string& dir, bool force) {
  RefuseLongTableRoot(dir);
  RefuseTableFolderAsRoot(dir);
  std::string reason;
  if (!host::PrepareTableSetWrite(dir, force, write_, reason)) throw std::runtime_error(reason);
}

void TableSetOutput::Commit(const std::vector<host::TableContents>& tables, const host::ManifestSource& made) {
  std::string reason;
  if (!host::FinishTableSetWrite(write_, tables, made, reason)) throw std::runtime_error(reason);
}

void TableSetOutput::SayKept(std::ostream& out) const {
  if (!write_.kept.empty()) out << write_.kept << "\n";
}

}  // namespace tqln::tool
