/*
 * Drives a child process over two pipes: a byte written to requests_ asks for a swap, a byte read
 * from done_ reports it finished. pending_ marks the one request in flight, and both swap methods
 * collect its reply through TakeDone before they write another.
 */
#include "tests/support/SetSwapper.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace tqln::test {

SetSwapper::SetSwapper(const std::filesystem::path& dir) : dir_(dir) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would never see its input
  // end if it held a copy of in[1].
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the swapper");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string program = TQLN_SET_SWAPPER_PATH, where = dir.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(where.c_str()), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With out[1] still open here, a read from done_ would block forever after the child's death
  // instead of returning 0.
  close(in[0]);
  close(out[1]);
  requests_ = in[1];
  done_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("the swapper can't be started: " + program);
  }
  // Set 0 in place.
  if (!TakeDone(true)) throw std::runtime_error("the swapper ended before it put a set in place");
  // TakeDone counted the initial placement as a swap.
  swaps_ = 0;
}

SetSwapper::~SetSwapper() {
  // Must come before waitpid: the end of its input is what makes the child exit.
  if (requests_ >= 0) close(requests_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (done_ >= 0) close(done_);
}

bool SetSwapper::TakeDone(bool wait) {
  pollfd ready{done_, POLLIN, 0};
  if (!wait && poll(&ready, 1, 0) != 1) return false;
  char done = 0;
  if (read(done_, &done, 1) != 1) return false;
  ++swaps_;
  pending_ = false;
  return true;
}

void SetSwapper::SwapWhenIdle() {
  if (pending_ && !TakeDone(false)) return;
  if (write(requests_, "s", 1) != 1) throw std::runtime_error("the swapper has ended");
  pending_ = true;
}

void SetSwapper::SwapNow() {
  if (pending_ && !TakeDone(true)) throw std::runtime_error("the swapper has ended");
  if (write(requests_, "s", 1) != 1) throw std::runtime_error("the swapper has ended");
  pending_ = true;
  if (!TakeDone(true)) throw std::runtime_error("the swapper has ended");
}

}  // namespace tqln::test
