// Runs the built tqln7316 executable as a user would and collects what it
// printed and its exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tqln::tool::test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// `shell` is put before the command in the shell that runs it, for a limit
// such as "ulimit -f 100;".
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& shell = "");

// Runs the tool on a terminal of its own (a pseudo-terminal made by
// script(1)), as a user at a console runs it: `out` holds what it printed
// there, standard output and error mixed. `shell` as for RunTool, such as
// "TQLN7316_PROGRESS_AFTER=0" for the tool's environment.
ToolRun RunToolOnConsole(const std::vector<std::string>& arguments, const std::string& shell = "");

// The words put before the tool's command (RunTool's `shell`) that run it as
// a user whom permissions stop: empty when the test itself runs without
// root, else runuser with the system account tqln7316-tests, created on
// first use (no home, no login shell) and left for later runs. What that
// user reads must be readable by others.
std::string AsUnprivilegedUser();

// Starts the tool without waiting for it; its output is thrown away.
pid_t StartTool(const std::vector<std::string>& arguments);
// Waits for a started tool: its exit status, or 128 + the signal that ended it.
int WaitTool(pid_t pid);

// A tool held at one of its pause points (TQLN7316_PAUSE_AT), to be
// interrupted or worked beside at that moment and no other.
struct HeldTool {
  pid_t pid = -1;   // -1 when it ended without reaching the point
  int input = -1;   // the write end of its standard input: closed, it goes on
  int errors = -1;  // the read end of its standard error
  std::string err;  // what it wrote there, up to the pause
};
// Starts the tool with TQLN7316_PAUSE_AT=`point` and returns once it says
// it is held there: a wait on what it writes, not on the clock. Its
// standard output goes to the file `output` when one is named.
HeldTool StartToolHeldAt(const std::vector<std::string>& arguments, const std::string& point,
                         const std::string& output = "");
// Lets a held tool go on, reads the rest of its standard error into `err`,
// and waits for it: its exit status as WaitTool gives it.
int LetGoAndWait(HeldTool& tool);
// Sends `signal` to a held tool and waits for it to end while still held:
// the interrupt, not the rest of the run, decides how it ends. Only for a
// point outside the steps that an interrupt waits for (the writing of a
// set), where a held tool could never end; there, signal and let it go.
int InterruptHeld(HeldTool& tool, int signal);

// The lines of `out` under the heading of table file `number`, up to the
// next heading or the summary.
std::string SectionFor(const std::string& out, int number);

}  // namespace tqln::tool::test
