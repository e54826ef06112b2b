// Writes that are all or nothing. A file is written under a temporary name
// beside its place and renamed over it at the end; a directory is built
// beside its place and swapped in whole. A failed or interrupted run leaves
// what was there before: temporaries are removed on failure, and on SIGINT,
// SIGTERM or SIGHUP by a thread that waits for those signals; a run killed
// outright leaves a temporary that the next writer of the same place removes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace tqln::host {

// Blocks SIGINT, SIGTERM and SIGHUP in every thread and starts the thread
// that, on one of them, removes every registered temporary and ends the
// process by that signal. Ignores SIGXFSZ, so that a write beyond the file
// size limit fails with a reason instead of killing the process. Call first
// in main, before any other thread exists.
void InstallInterruptCleanup();

// Removed with everything below it if the process is interrupted, until
// forgotten. Thread-safe.
int RegisterTemporary(const std::filesystem::path& path);
void ForgetTemporary(int id);

// While one exists, an interrupt waits: for steps that must not be cut in
// two, such as the renames of a swap.
class UninterruptedSection {
 public:
  UninterruptedSection();
  ~UninterruptedSection();
  UninterruptedSection(const UninterruptedSection&) = delete;
  UninterruptedSection& operator=(const UninterruptedSection&) = delete;
};

// A file under a temporary name beside `place`, removed when the object goes
// unless it was committed. Making one first removes the temporaries that
// killed writers of the same place left beside it.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // False with the system's reason alone (the caller's sentence names the
  // place) when no file can be made there.
  bool Create(const std::filesystem::path& place, std::string& error);
  std::FILE* stream() const { return stream_; }
  const std::filesystem::path& path() const { return path_; }
  // Flushes, syncs to disk and renames the file over `place`.
  bool Commit(const std::filesystem::path& place, std::string& error);
  // Appends the whole of `other` to this file.
  bool Append(TemporaryFile& other, std::string& error);
  void Discard();

 private:
  std::filesystem::path path_;
  std::FILE* stream_ = nullptr;
  int registration_ = -1;
};

// A file written under a temporary name and renamed to its place by Commit.
class AtomicFile {
 public:
  bool Open(const std::filesystem::path& place, std::string& error) {
    place_ = place;
    return temporary_.Create(place, error);
  }
  std::FILE* stream() const { return temporary_.stream(); }
  TemporaryFile& temporary() { return temporary_; }
  const std::filesystem::path& place() const { return place_; }
  bool Commit(std::string& error) { return temporary_.Commit(place_, error); }

 private:
  std::filesystem::path place_;
  TemporaryFile temporary_;
};

// A directory built beside `place` (in the same parent, so on the same
// filesystem) and swapped in whole by SwapIn; removed unless swapped in.
class StagedDirectory {
 public:
  StagedDirectory() = default;
  ~StagedDirectory();
  StagedDirectory(const StagedDirectory&) = delete;
  StagedDirectory& operator=(const StagedDirectory&) = delete;

  bool Create(const std::filesystem::path& place, std::string& error);
  const std::filesystem::path& path() const { return path_; }
  // Whether what stood at the place may be replaced: asked of it once it is
  // out of the way (its name exchanged with the staged one's, or moved
  // aside), when nothing can arrive there any more; empty when it may, else
  // the sentence that refuses it.
  using ReplaceCheck = std::function<std::string(const std::filesystem::path& old)>;

  // Puts the staged directory at `place`. Where the filesystem exchanges two
  // names in one step, nothing else ever sees `place` missing; elsewhere it
  // is missing between two renames, which no interrupt can come between.
  // Where nothing is there, a rename that replaces nothing puts it in, so
  // that what arrives meanwhile is met as what was there. What was at
  // `place` is removed whole, or, given `left`, left where it was moved and
  // named there for the caller, no more a temporary of this run; or, when
  // `mayReplace` refuses it, put back in place, with its sentence in `error`.
  bool SwapIn(std::string& error, std::filesystem::path* left = nullptr, const ReplaceCheck& mayReplace = {});

 private:
  std::filesystem::path place_, path_;
  int registration_ = -1;
};

// Removes the temporaries that runs since killed outright left beside
// `place`. Their names carry the writer's process number and machine: the
// temporaries of a writer that still runs stay, and so do those of another
// machine's writers, which only that machine can look at.
void RemoveStaleTemporaries(const std::filesystem::path& place);

// Whether a file name is that of a temporary of the tool's writers (of any
// process, running or not): never a user's file.
bool IsTemporaryName(const std::string& fileName);

// Why `place` must not be written to, or empty: it is named like a table
// file, or lies in a folder that holds tables.
std::string TableFileRefusal(const std::filesystem::path& place);

// Opens `file` for an output the user named (--csv, --plot), before the
// work starts: refuses table files and directories and says why a file
// can't be made there, in the system's words.
bool OpenOutputFile(const std::filesystem::path& place, AtomicFile& file, std::string& error);

// The system's words for errno.
std::string SystemReason(int error);

}  // namespace tqln::host
