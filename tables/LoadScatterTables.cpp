#include "tables/LoadScatterTables.h"

#include <cstdio>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tables/TablePath.h"

namespace tqln {
namespace {

#if defined(_WIN32)
std::FILE* OpenTableFile(const char* path) { return std::fopen(path, "rb"); }
#else
// Only a regular file is a table. Opening without blocking matters for a
// named pipe in a table's place: a plain open would wait for a writer for
// ever, holding the load lock, and every other thread's first call with it.
std::FILE* OpenTableFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}
#endif

bool LoadOneTable(const char* path, ScatterTableSet& set, int position) {
  std::FILE* file = OpenTableFile(path);
  if (file == nullptr) return false;
  // Unbuffered, each of the three reads goes straight from the file into the
  // table instead of through a stream buffer allocated for the purpose.
  bool complete = std::setvbuf(file, nullptr, _IONBF, 0) == 0;
  complete = complete && std::fseek(file, 0, SEEK_SET) == 0;
  // Three reads of 101 doubles, 1 double and 18,411 floats; a short count
  // means a short file. Anything after the grid is never read.
  complete = complete && std::fread(set.polar[position], sizeof(double), kPolarQuantileCount, file) ==
                             static_cast<std::size_t>(kPolarQuantileCount);
  complete = complete && std::fread(&set.scalar[position], sizeof(double), 1, file) == 1;
  complete = complete && std::fread(set.azimuth[position], sizeof(float), kAzimuthGridSize, file) ==
                             static_cast<std::size_t>(kAzimuthGridSize);
  std::fclose(file);
  return complete;
}

}  // namespace

bool LoadScatterTables(const char* root, ScatterTableSet& set) {
  for (int position = 0; position < kTableCount; ++position) {
    char path[kPathBufferBytes];
    if (!BuildTablePath(root, TableNumberAt(position), path)) return false;
    if (!LoadOneTable(path, set, position)) return false;
  }
  return true;
}

}  // namespace tqln
