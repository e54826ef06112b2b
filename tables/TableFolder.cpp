#include "tables/TableFolder.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tqln {
namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
// The folder's identity is read through this handle: attributes alone. Others
// may still read, write, rename and remove it while it is open, as they can
// on POSIX.
constexpr DWORD kFolderAccess = FILE_READ_ATTRIBUTES;
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder at `path`, opened for its attributes (a directory opens only
// with backup semantics); INVALID_HANDLE_VALUE when it can't be.
HANDLE OpenFolderHandle(const char* path, BY_HANDLE_FILE_INFORMATION& identity) {
  HANDLE handle = CreateFileA(path, kFolderAccess, kShareEverything, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  if (!GetFileInformationByHandle(handle, &identity) || (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    errno = ENOTDIR;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Why the file at `path` could not be opened, by what stands there.
TableOpenFailure FailureAt(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return TableOpenFailure::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TableOpenFailure::kNotRegular : TableOpenFailure::kUnreadable;
}
#else
constexpr char kSeparator = '/';
// A descriptor that only names the folder needs no permission to list it,
// just as opening its files by path needs none.
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// Without blocking: a named pipe in a table's place would otherwise wait for
// a writer for ever, holding the load lock, and every other thread's first
// call with it.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Why `name` in the folder could not be opened, by what stands there.
TableOpenFailure FailureAt(int folder, const char* name) {
  const int reason = errno;
  struct stat status;
  TableOpenFailure failure = TableOpenFailure::kUnreadable;
  if (fstatat(folder, name, &status, 0) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) failure = TableOpenFailure::kMissing;
  } else if (!S_ISREG(status.st_mode)) {
    failure = TableOpenFailure::kNotRegular;
  }
  errno = reason;
  return failure;
}
#endif

void Report(TableOpenFailure* failure, TableOpenFailure what) {
  if (failure != nullptr) *failure = what;
}

}  // namespace

bool TableFolder::Open(const char* root) {
  Close();
  // The folder is what the path of the first table names before its file
  // name: the paths are built, and their length limited, as the files' are.
  char path[kPathBufferBytes];
  if (!BuildTablePath(root, kFirstTableNumber, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::size_t length = static_cast<std::size_t>(std::strrchr(path, kSeparator) - path);
  std::memcpy(folder_, path, length);
  folder_[length] = '\0';
  root_ = root;
#if defined(_WIN32)
  handle_ = OpenFolderHandle(folder_, identity_);
  return handle_ != INVALID_HANDLE_VALUE;
#else
  descriptor_ = open(folder_, kFolderFlags);
  return descriptor_ >= 0;
#endif
}

std::FILE* TableFolder::OpenTable(int number, TableOpenFailure* failure) const {
  Report(failure, TableOpenFailure::kNone);
  char path[kPathBufferBytes];
  if (root_ == nullptr || !BuildTablePath(root_, number, path)) {
    Report(failure, TableOpenFailure::kUnreadable);
    errno = ENAMETOOLONG;
    return nullptr;
  }
#if defined(_WIN32)
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr && failure != nullptr) {
    const int reason = errno;
    *failure = FailureAt(path);
    errno = reason;
  }
  return file;
#else
  const char* name = std::strrchr(path, kSeparator) + 1;
  const int fd = openat(descriptor_, name, kFileFlags);
  if (fd < 0) {
    Report(failure, FailureAt(descriptor_, name));
    return nullptr;
  }
  // Only a regular file is a table.
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    Report(failure, TableOpenFailure::kNotRegular);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    errno = reason;
    Report(failure, TableOpenFailure::kUnreadable);
  }
  return file;
#endif
}

bool TableFolder::Replaced() const {
#if defined(_WIN32)
  BY_HANDLE_FILE_INFORMATION now;
  HANDLE handle = OpenFolderHandle(folder_, now);
  if (handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(handle);
  return !SameFile(now, identity_);
#else
  struct stat now, opened;
  if (stat(folder_, &now) != 0 || fstat(descriptor_, &opened) != 0) return true;
  return now.st_dev != opened.st_dev || now.st_ino != opened.st_ino;
#endif
}

void TableFolder::Close() {
#if defined(_WIN32)
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
#else
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
#endif
  root_ = nullptr;
}

}  // namespace tqln
