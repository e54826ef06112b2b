// The writers' system calls on Linux and other POSIX systems.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>

#include "host/SystemCalls.h"

namespace tqln::host::system {
namespace {

// Room for a machine's name, as long as POSIX lets one be.
constexpr std::size_t kMachineNameBytes = 256;

// The signals that mean "stop now": Ctrl-C, kill and a closed terminal.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterruptSignals) sigaddset(&set, s);
  return set;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

long ProcessId() { return static_cast<long>(getpid()); }

std::string MachineName() {
  char name[kMachineNameBytes] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool ProcessRuns(long pid) {
  // Numbers beyond pid_t are no process; cast, they could name a process
  // group or every process at once.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // EPERM: it runs, as another user's. Only ESRCH says there is none.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::FILE* CreateUniqueFile(std::string& pattern) {
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    const int reason = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = reason;
    return nullptr;
  }
  // Files are made 0600 by mkstemp; give them the usual permissions.
  fchmod(fd, 0666 & ~CurrentUmask());
  return stream;
}

bool CreateUniqueDirectory(std::string& pattern) {
  if (mkdtemp(pattern.data()) == nullptr) return false;
  // mkdtemp makes it 0700; give it the usual permissions.
  chmod(pattern.c_str(), 0777 & ~CurrentUmask());
  return true;
}

bool StreamFileSize(std::FILE* stream, std::uintmax_t& size) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return false;
  size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}

bool SyncStream(std::FILE* stream) { return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

bool SyncFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int reason = errno;
  close(fd);
  errno = reason;
  return synced;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A filesystem without the flag: a plain rename still fails over anything
  // but an empty directory.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return RenameOver(from, to);
  return false;
}

bool ExchangeNames(const std::filesystem::path& a, const std::filesystem::path& b, bool& unsupported) {
  unsupported = false;
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
  return false;
}

void OnInterrupt(void (*cleanUp)()) {
  // A write beyond the file size limit then fails with a reason instead of
  // killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, cleanUp] {
    int received = 0;
    if (sigwait(&set, &received) != 0) return;
    cleanUp();
    // End as the signal would have ended the process, so that the shell
    // sees the usual status.
    ::signal(received, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, received);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(received);
    std::_Exit(128 + received);
  }).detach();
}

}  // namespace tqln::host::system
