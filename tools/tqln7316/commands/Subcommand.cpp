/*
 * Turns the exceptions of a run into a message and an exit status, and hangs runs on CLI11
 * callbacks that leave the status in the runner.
 */
#include "tools/tqln7316/commands/Subcommand.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace tqln::tool {

int RunCommand(const CommandRun& run, std::ostream& out, std::ostream& err) {
  try {
    return run(out, err);
  } catch (const std::invalid_argument& e) {
    err << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kExitFailed;
  }
}

void CommandRunner::Bind(CLI::App& sub, CommandRun run) {
  // The callback holds `this`, so the runner must outlive the parse.
  sub.callback([this, run = std::move(run)] { status_ = RunCommand(run, out_, err_); });
}

}  // namespace tqln::tool
