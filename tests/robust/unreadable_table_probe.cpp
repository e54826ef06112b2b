// The unreadable-file case of hostile_tables_test, run as a user without
// privileges: root reads a file whatever its permissions, so the test runs
// this program under such a user when it runs as root itself. It calls the
// plug-in on a set one of whose files open() refuses, makes that file
// readable and calls again, and prints one line for the test to check:
//
//   <effective uid> <errno of open(), 0 if it opened> <first result> <1 if the ray was left as it came> <second result>
//
//   unreadable_table_probe <plug-in library> <table root> <the unreadable table file>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/support/DataBlock.h"
#include "host/LoadedPlugin.h"

namespace {

constexpr int kUsageError = 2;

// errno of opening `path` for reading, 0 when it opens.
int OpenErrno(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <plug-in library> <table root> <unreadable table file>\n", argv[0]);
    return kUsageError;
  }
  const std::string root = argv[2];
  const char* file = argv[3];

  tqln::host::LoadedPlugin plugin;
  std::string error;
  if (!plugin.Open(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsageError;
  }
  const int openErrno = OpenErrno(file);

  // A ray along +z onto a +z surface: it scatters on any well-formed set.
  tqln::test::DataBlock block(root);
  const auto incoming = block.Direction();
  const int first = plugin.scatter()(block.data());
  const bool unchanged = block.Direction() == incoming;

  if (chmod(file, S_IRUSR | S_IWUSR) != 0) {
    std::perror("chmod");
    return kUsageError;
  }
  tqln::test::DataBlock again(root);
  const int second = plugin.scatter()(again.data());

  std::printf("%u %d %d %d %d\n", static_cast<unsigned>(geteuid()), openErrno, first, unchanged ? 1 : 0, second);
  return 0;
}
