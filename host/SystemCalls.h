// The few system calls of the all-or-nothing writers that differ between
// POSIX and Windows, each side in a file of its own (SystemCallsPosix.cpp,
// SystemCallsWindows.cpp). Each sets errno when it fails, so that the
// callers word every failure alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tqln::host::system {

// The number of this process, which temporaries' names carry.
long ProcessId();

// The name of this machine as the system gives it, which temporaries' names
// carry beside the process number; empty when there is none.
std::string MachineName();

// False only when no process of that number runs on this machine; true when
// one does, even another user's, and whenever the system can't tell, so
// that a temporary is never taken from a writer still at work. A number
// taken again by a new process keeps a dead writer's temporaries until that
// process ends too.
bool ProcessRuns(long pid);

// A new file named from `pattern`, whose last six characters, XXXXXX, are
// replaced to give a name that no file has yet; open for reading and writing
// in binary, with the permissions new files usually get. Null when it can't
// be made.
std::FILE* CreateUniqueFile(std::string& pattern);

// A new directory named from `pattern` in the same way, with the usual
// permissions of new directories.
bool CreateUniqueDirectory(std::string& pattern);

// The size of the file a stream reads; false when the system can't tell.
bool StreamFileSize(std::FILE* stream, std::uintmax_t& size);

// Flushes a stream and writes its data through to the disk.
bool SyncStream(std::FILE* stream);
// Writes a closed file's data through to the disk.
bool SyncFile(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file there.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to`, where nothing may be yet (a directory, say): false
// with errno EEXIST or ENOTEMPTY when something is there, which stays. Where
// the system can't rename without replacing, an empty directory at `to` is
// replaced.
bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Exchanges the names of two directories in one step. False with
// `unsupported` set when the system or the filesystem has no such step.
bool ExchangeNames(const std::filesystem::path& a, const std::filesystem::path& b, bool& unsupported);

// On an interrupt (Ctrl-C, a kill, a terminal or console closed) calls
// `cleanUp` on a thread of its own, then ends the process as the interrupt
// would have. Call first in main, before any other thread exists.
void OnInterrupt(void (*cleanUp)());

}  // namespace tqln::host::system
