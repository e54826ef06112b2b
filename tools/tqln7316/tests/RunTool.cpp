/*
 * Runs the built tool for tests in two ways. One builds a shell command for std::system, sends the
 * output to files in a temporary directory and reads them back afterwards; the other forks and
 * execs directly, so the caller has a pid to wait for or signal. A held tool also has two pipes:
 * closing its standard input lets it go on, and its standard error is read for the pause message.
 * HeldTool carries the pid and both descriptors from StartToolHeldAt to LetGoAndWait or
 * InterruptHeld, which reap the child and close them.
 */
#include "tools/tqln7316/tests/RunTool.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

#ifndef TQLN_TOOL_PATH
#error "TQLN_TOOL_PATH must name the built tool"
#endif

namespace tqln::tool::test {
namespace {

// Single quotes for the shell; a quote inside becomes '\''.
std::string Quote(const std::string& s) {
  std::ostringstream q;
  q << '\'';
  for (char c : s) {
    if (c == '\'') q << "'\\''";
    else q << c;
  }
  q << '\'';
  return q.str();
}

// A missing file reads as empty, as when `shell` ends the command before the redirections create
// it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& shell) {
  tqln::test::TempDir dir;
  const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
  std::ostringstream command;
  command << shell << ' ' << Quote(TQLN_TOOL_PATH);
  for (const auto& a : arguments) command << ' ' << Quote(a);
  command << " >" << Quote(out) << " 2>" << Quote(err) << " </dev/null";
  const int raw = std::system(command.str().c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

ToolRun RunToolOnConsole(const std::vector<std::string>& arguments, const std::string& shell) {
  tqln::test::TempDir dir;
  const std::string out = (dir.path() / "out").string();
  std::ostringstream inner;
  inner << Quote(TQLN_TOOL_PATH);
  for (const auto& a : arguments) inner << ' ' << Quote(a);
  // Quoted twice: the outer shell strips one layer and passes `inner` as a single word, which
  // script gives to a shell of its own.
  std::ostringstream command;
  // -e: script exits with the tool's status.
  command << shell << " script -qec " << Quote(inner.str()) << " /dev/null >" << Quote(out) << " </dev/null";
  const int raw = std::system(command.str().c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  return run;
}

std::string AsUnprivilegedUser() {
  if (geteuid() != 0) return {};
  constexpr char kUser[] = "tqln7316-tests";
  // Another test may create the account at the same moment: a failed
  // useradd is checked by looking the account up again.
  if (getpwnam(kUser) == nullptr) {
    std::system(("/usr/sbin/useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin " +
                 std::string(kUser) + " >/dev/null 2>&1")
                    .c_str());
  }
  // No such user: the shell ends before the tool, rather than run it as root.
  if (getpwnam(kUser) == nullptr) return "exit 125;";
  return std::string("/usr/sbin/runuser -u ") + kUser + " --";
}

pid_t StartTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{TQLN_TOOL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers copied from the test process; WaitTool then
    // reports 127.
    _exit(127);
  }
  return pid;
}

int WaitTool(pid_t pid) {
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return -1;
  // SIGINT, signal 2, gives 130.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

namespace {
// Appends what `fd` gives to `text` until `stop` is in it or the end of the
// input; true when `stop` came.
bool ReadUntil(int fd, std::string& text, const std::string& stop) {
  char buffer[4096];
  // An empty `stop` needs its own test, since find("") succeeds at once; with it the loop reads to
  // the end. Searching the whole text finds a `stop` split between two reads.
  while (stop.empty() || text.find(stop) == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

HeldTool StartToolHeldAt(const std::vector<std::string>& arguments, const std::string& point,
                         const std::string& output) {
  std::vector<std::string> words{TQLN_TOOL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string setting = "TQLN7316_PAUSE_AT=" + point;
  int input[2], errors[2];
  HeldTool tool;
  if (pipe(input) != 0) return tool;
  if (pipe(errors) != 0) {
    close(input[0]);
    close(input[1]);
    return tool;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = output.empty() ? open("/dev/null", O_RDWR) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input[0], STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // The child must not keep input[1]: with a write end of its own it would never see its
    // standard input close.
    for (int fd : {input[0], input[1], errors[0], errors[1], null}) close(fd);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // putenv keeps the pointer, so `setting` must live until execv. Set in the child, it leaves
    // the test's environment alone.
    putenv(const_cast<char*>(setting.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With errors[1] still open here, ReadUntil would never reach the end of input if the tool died
  // early.
  close(input[0]);
  close(errors[1]);
  tool.input = input[1];
  tool.errors = errors[0];
  // On failure `err` keeps what the tool wrote and pid stays -1, which tells the caller that
  // nothing is held.
  if (pid < 0 || !ReadUntil(tool.errors, tool.err, "tqln7316: paused at " + point + "\n")) {
    if (pid > 0) WaitTool(pid);
    close(tool.input);
    close(tool.errors);
    tool.input = tool.errors = -1;
    return tool;
  }
  tool.pid = pid;
  return tool;
}

namespace {
// Reads the rest of a tool's standard error, waits for it and closes its
// input last of all.
int FinishHeld(HeldTool& tool, bool letGo) {
  if (letGo && tool.input >= 0) {
    close(tool.input);
    tool.input = -1;
  }
  if (tool.errors >= 0) {
    // Drained before the wait: a tool blocked on a full pipe would never end.
    ReadUntil(tool.errors, tool.err, "");
    close(tool.errors);
  }
  tool.errors = -1;
  const int status = tool.pid > 0 ? WaitTool(tool.pid) : -1;
  if (tool.input >= 0) close(tool.input);
  tool.input = -1;
  tool.pid = -1;
  return status;
}
}  // namespace

int LetGoAndWait(HeldTool& tool) { return FinishHeld(tool, true); }

int InterruptHeld(HeldTool& tool, int signal) {
  // The check matters: kill with pid -1 would signal every process the test may signal.
  if (tool.pid > 0) kill(tool.pid, signal);
  return FinishHeld(tool, false);
}

std::string SectionFor(const std::string& out, int number) {
  // The colon ends the number, so 10 does not match "(table 101:".
  const std::string key = "(table " + std::to_string(number) + ":";
  const auto heading = out.find(key);
  if (heading == std::string::npos) return {};
  const auto start = out.find('\n', heading);
  // Problem lines are indented; the next heading or the summary is not.
  std::string section;
  std::istringstream lines(out.substr(start + 1));
  for (std::string line; std::getline(lines, line) && !line.empty() && line[0] == ' ';) section += line + "\n";
  return section;
}

}  // namespace tqln::tool::test
