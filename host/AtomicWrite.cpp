#include "host/AtomicWrite.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

#include <fmt/format.h>

#include "host/SystemCalls.h"

namespace tqln::host {
namespace fs = std::filesystem;

namespace {

// Marks every temporary of the tool; the writer follows it, as
// "<process number>@<machine>".
constexpr char kTemporaryMark[] = ".tqln7316-";
constexpr char kMachineMark = '@';
// The longest machine name a temporary's name carries: a Windows computer
// name's length, which keeps the paths in a staging folder short.
constexpr std::size_t kMachineNameLength = 15;

struct Registry {
  std::recursive_mutex mutex;
  std::map<int, fs::path> paths;
  int next = 0;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void RemoveRegistered() {
  Registry& r = TheRegistry();
  for (const auto& [id, path] : r.paths) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  r.paths.clear();
}

// This machine's name as temporaries' names carry it: letters and digits
// only, so that it ends at the '-' that follows it in any name. Writers on
// two machines that share a folder (or a Linux and a Windows build under
// one system, whose process numbers differ) tell their temporaries apart by it.
const std::string& MachineToken() {
  static const std::string token = [] {
    std::string name = system::MachineName().substr(0, kMachineNameLength);
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }();
  return token;
}

// "<dir>/.<name>.tqln7316-<pid>@<machine>-<what>-XXXXXX", beside `place`.
std::string TemporaryPattern(const fs::path& place, const char* what) {
  const fs::path parent = place.parent_path().empty() ? fs::path(".") : place.parent_path();
  return (parent / fmt::format(".{}{}{}{}{}-{}-XXXXXX", place.filename().string(), kTemporaryMark, system::ProcessId(),
                               kMachineMark, MachineToken(), what))
      .string();
}

// Whether the temporary named `writer` ("<pid>@<machine>-...", after the
// mark) belongs to a process that no longer runs. Only a process of this
// machine can be looked at; a temporary of another's is left to that
// machine's writers. Names without a machine come from older versions,
// which wrote them on the machine that reads them.
bool WriterEnded(const std::string& writer) {
  char* end = nullptr;
  const long pid = std::strtol(writer.c_str(), &end, 10);
  if (end == writer.c_str() || pid <= 0) return false;
  if (*end == kMachineMark) {
    const std::string machine = MachineToken() + '-';
    if (writer.compare(static_cast<std::size_t>(end + 1 - writer.c_str()), machine.size(), machine) != 0) return false;
  } else if (*end != '-') {
    return false;
  }
  return !system::ProcessRuns(pid);
}

}  // namespace

std::string SystemReason(int error) { return std::strerror(error); }

void InstallInterruptCleanup() {
  system::OnInterrupt([] {
    // Waits for an uninterrupted section to end; the lock stays held, so
    // nothing registers anew while the process goes down.
    Registry& r = TheRegistry();
    r.mutex.lock();
    RemoveRegistered();
  });
}

int RegisterTemporary(const fs::path& path) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const int id = r.next++;
  r.paths[id] = path;
  return id;
}

void ForgetTemporary(int id) {
  if (id < 0) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.paths.erase(id);
}

UninterruptedSection::UninterruptedSection() { TheRegistry().mutex.lock(); }
UninterruptedSection::~UninterruptedSection() { TheRegistry().mutex.unlock(); }

TemporaryFile::~TemporaryFile() { Discard(); }

bool TemporaryFile::Create(const fs::path& place, std::string& error) {
  Discard();
  // What writers of this place killed outright left beside it goes first;
  // nothing else would ever remove it.
  RemoveStaleTemporaries(place);
  std::string pattern = TemporaryPattern(place, "part");
  // Registered before it exists, so that no interrupt can fall between.
  UninterruptedSection section;
  stream_ = system::CreateUniqueFile(pattern);
  if (stream_ == nullptr) {
    error = SystemReason(errno);
    return false;
  }
  path_ = pattern;
  registration_ = RegisterTemporary(path_);
  return true;
}

bool TemporaryFile::Append(TemporaryFile& other, std::string& error) {
  if (stream_ == nullptr || other.stream_ == nullptr) return false;
  if (std::fflush(other.stream_) != 0 || std::fseek(other.stream_, 0, SEEK_SET) != 0) {
    error = SystemReason(errno);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), other.stream_);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, stream_) != got) {
      error = SystemReason(errno);
      return false;
    }
    if (got < buffer.size()) break;
  }
  if (std::ferror(other.stream_)) {
    error = SystemReason(errno);
    return false;
  }
  return true;
}

bool TemporaryFile::Commit(const fs::path& place, std::string& error) {
  if (stream_ == nullptr) {
    error = fmt::format("{} was not opened", place.string());
    return false;
  }
  bool ok = system::SyncStream(stream_);
  int reason = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  stream_ = nullptr;
  if (ok) {
    UninterruptedSection section;
    if (system::RenameOver(path_, place)) {
      ForgetTemporary(registration_);
      registration_ = -1;
      path_.clear();
      return true;
    }
    reason = errno;
  }
  error = fmt::format("{} could not be written: {}", place.string(), SystemReason(reason));
  Discard();
  return false;
}

void TemporaryFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove(path_, ignored);
    path_.clear();
  }
  ForgetTemporary(registration_);
  registration_ = -1;
}

StagedDirectory::~StagedDirectory() {
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ForgetTemporary(registration_);
}

bool StagedDirectory::Create(const fs::path& place, std::string& error) {
  place_ = place;
  std::string pattern = TemporaryPattern(place, "new");
  UninterruptedSection section;
  if (!system::CreateUniqueDirectory(pattern)) {
    error = fmt::format("no directory can be made beside {}: {}", place.string(), SystemReason(errno));
    return false;
  }
  path_ = pattern;
  registration_ = RegisterTemporary(path_);
  return true;
}

bool StagedDirectory::SwapIn(std::string& error, fs::path* left, const ReplaceCheck& mayReplace) {
  UninterruptedSection section;
  std::error_code status;
  const bool occupied = fs::symlink_status(place_, status).type() != fs::file_type::not_found;
  if (!occupied) {
    if (system::Rename(path_, place_)) {
      ForgetTemporary(registration_);
      registration_ = -1;
      path_.clear();
      return true;
    }
    // Something arrived since the look: it is met below as what is there.
    if (errno != EEXIST && errno != ENOTEMPTY) {
      error = fmt::format("{} could not be put in place: {}", place_.string(), SystemReason(errno));
      return false;
    }
  }
  // One step where the filesystem can: the two names change places.
  fs::path old;
  bool unsupported = false;
  if (system::ExchangeNames(path_, place_, unsupported)) {
    old = path_;  // now holds what was in place
    const std::string refusal = mayReplace ? mayReplace(old) : std::string();
    if (!refusal.empty()) {
      if (!system::ExchangeNames(path_, place_, unsupported)) {
        // What was in place now bears the staged name: it is no temporary
        // of this run any more, and must not be removed with one.
        ForgetTemporary(registration_);
        registration_ = -1;
        path_.clear();
        error = fmt::format("{} The folder that was in place is now {}: {}.", refusal, old.string(), SystemReason(errno));
        return false;
      }
      error = refusal;
      return false;
    }
  } else if (unsupported) {
    // Otherwise two renames; between them the place is empty.
    std::string pattern = TemporaryPattern(place_, "old");
    old = fs::path(pattern.substr(0, pattern.size() - 6) + "moved");
    if (!system::Rename(place_, old)) {
      error = fmt::format("{} could not be moved aside: {}", place_.string(), SystemReason(errno));
      return false;
    }
    const std::string refusal = mayReplace ? mayReplace(old) : std::string();
    if (!refusal.empty()) {
      system::Rename(old, place_);  // put it back
      error = refusal;
      return false;
    }
    if (!system::Rename(path_, place_)) {
      const int reason = errno;
      system::Rename(old, place_);  // put the old one back
      error = fmt::format("{} could not be put in place: {}", place_.string(), SystemReason(reason));
      return false;
    }
  } else {
    error = fmt::format("{} could not be put in place: {}", place_.string(), SystemReason(errno));
    return false;
  }
  path_.clear();
  if (left != nullptr) {
    *left = old;
  } else {
    std::error_code ignored;
    fs::remove_all(old, ignored);
  }
  ForgetTemporary(registration_);
  registration_ = -1;
  return true;
}

bool IsTemporaryName(const std::string& fileName) {
  return !fileName.empty() && fileName.front() == '.' && fileName.find(kTemporaryMark) != std::string::npos;
}

void RemoveStaleTemporaries(const fs::path& place) {
  const fs::path parent = place.parent_path().empty() ? fs::path(".") : place.parent_path();
  const std::string prefix = fmt::format(".{}{}", place.filename().string(), kTemporaryMark);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // A process that still runs keeps its temporaries.
    if (!WriterEnded(name.substr(prefix.size()))) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

std::string TableFileRefusal(const fs::path& place) {
  static const std::regex kTableName("TQLN7316[0-9]{3}\\.bin", std::regex::icase);
  if (std::regex_match(place.filename().string(), kTableName)) {
    return fmt::format("{} is named like a table file; tqln7316 writes tables only with make-tables and pack", place.string());
  }
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::absolute(place, error).parent_path(), error);
  if (error) return {};
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (std::regex_match(entry.path().filename().string(), kTableName)) {
      return fmt::format("{} lies in {}, which holds table files; write it elsewhere", place.string(), folder.string());
    }
  }
  return {};
}

bool OpenOutputFile(const fs::path& place, AtomicFile& file, std::string& error) {
  error = TableFileRefusal(place);
  if (!error.empty()) return false;
  std::error_code ignored;
  if (fs::is_directory(place, ignored)) {
    error = fmt::format("{} is a directory", place.string());
    return false;
  }
  if (file.Open(place, error)) return true;
  error = fmt::format("{}: {}", place.string(), error);
  return false;
}

}  // namespace tqln::host
