// The writers' system calls on Windows. Paths go to the ANSI calls, as the
// DLL's own fopen and the rest of the tool take them.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "host/SystemCalls.h"

namespace tqln::host::system {
namespace {

// Names to try before giving up, as mkstemp does.
constexpr int kNameAttempts = 1000;
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameLetterCount = sizeof kNameLetters - 1;
constexpr std::size_t kPlaceholderLength = 6;  // XXXXXX
// How a process ends on Ctrl-C when nothing handles it.
constexpr UINT kInterruptedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

void (*g_cleanUp)() = nullptr;

// Sets errno from the last Windows error, for the callers' messages.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    default: errno = EIO;
  }
}

// Replaces the placeholder with letters that differ from call to call and
// from process to process.
bool FillPlaceholder(std::string& pattern, std::uint64_t& state) {
  if (pattern.size() < kPlaceholderLength ||
      pattern.compare(pattern.size() - kPlaceholderLength, kPlaceholderLength, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  // A step of a 64-bit linear congruential generator (Knuth's MMIX).
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  std::uint64_t bits = state >> 16;
  for (std::size_t i = pattern.size() - kPlaceholderLength; i < pattern.size(); ++i) {
    pattern[i] = kNameLetters[bits % kNameLetterCount];
    bits /= kNameLetterCount;
  }
  return true;
}

std::uint64_t NameSeed() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
}

BOOL WINAPI ConsoleHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows calls this on a thread of its own.
      if (g_cleanUp != nullptr) g_cleanUp();
      ExitProcess(kInterruptedExitCode);
  }
  return FALSE;
}

}  // namespace

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // No such process is the one refusal that says it has ended; any other
  // (access denied: another user's, say) leaves it running.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended but whose handle someone still holds is gone
  // too. One that ended with the code STILL_ACTIVE itself counts as running,
  // as does one whose exit code can't be read.
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return !ended;
}

std::FILE* CreateUniqueFile(std::string& pattern) {
  std::uint64_t state = NameSeed();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (!FillPlaceholder(pattern, state)) return nullptr;
    // Shared for deletion, so that the clean-up after an interrupt can
    // remove the file while a thread still writes it, as POSIX allows.
    HANDLE file = CreateFileA(pattern.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      SetErrnoFromLastError();
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (stream == nullptr) {
      const int reason = errno;
      if (fd >= 0) _close(fd);
      else CloseHandle(file);
      DeleteFileA(pattern.c_str());
      errno = reason;
    }
    return stream;
  }
  errno = EEXIST;
  return nullptr;
}

bool CreateUniqueDirectory(std::string& pattern) {
  std::uint64_t state = NameSeed();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    if (!FillPlaceholder(pattern, state)) return false;
    if (CreateDirectoryA(pattern.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      SetErrnoFromLastError();
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

bool StreamFileSize(std::FILE* stream, std::uintmax_t& size) {
  struct __stat64 status;
  if (_fstat64(_fileno(stream), &status) != 0) return false;
  size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}

bool SyncStream(std::FILE* stream) { return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0; }

bool SyncFile(const std::filesystem::path& path) {
  // Flushing needs a handle that may write, though nothing is written.
  HANDLE file = CreateFileA(path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return false;
  }
  const bool synced = FlushFileBuffers(file) != 0;
  if (!synced) SetErrnoFromLastError();
  CloseHandle(file);
  return synced;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The C runtime's rename refuses to replace a file; this replaces it in
  // one step and returns only once the change is on disk.
  if (MoveFileExA(from.string().c_str(), to.string().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoFromLastError();
  return false;
}

bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExA(from.string().c_str(), to.string().c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  SetErrnoFromLastError();
  return false;
}

bool ExchangeNames(const std::filesystem::path&, const std::filesystem::path&, bool& unsupported) {
  // Windows has no step that exchanges two directories' names.
  unsupported = true;
  errno = ENOSYS;
  return false;
}

void OnInterrupt(void (*cleanUp)()) {
  g_cleanUp = cleanUp;
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

}  // namespace tqln::host::system
