// How main meets the subcommands, in the manner of CLI11's subcommands in
// files: main keeps a table of names and setups; each command file's setup
// declares its subcommand's help, arguments and options on the CLI11 app it
// is given and binds the run that reads them, which CLI11 calls once the
// command line has parsed.
//
// A run prints its results and gives the exit status of a run that went to
// its end. Errors are exceptions whose what() is the whole message for the
// user; the runner prints it on the error stream and ends with the status of
// its kind:
//   std::invalid_argument: the command line asks for what can't be done, or
//                          names an input that is refused (exit 2);
//   any other std::exception: the run failed (exit 1).
// With --json the runner also prints the refusal's document on the output
// stream (JsonDocument.h), and so does a command line that does not parse:
// every --json run leaves one document there, whatever stopped it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/commands/ExitStatus.h"

namespace CLI {
class App;
class ParseError;
}

namespace tqln::tool {

using CommandRun = std::function<int(std::ostream& out, std::ostream& err)>;

// Runs `run` of the subcommand `command`; a thrown error's message goes to
// `err` and, when `json`, its document to `out`. The exit status.
int RunCommand(const CommandRun& run, const std::string& command, bool json, std::ostream& out, std::ostream& err);

// Whether the program's arguments `arguments` (argv) ask the subcommand
// `sub` for a JSON document: it takes --json and the words after its name
// hold it, before any "--". Read from the words, not from what CLI11
// parsed, so that a command line that failed to parse is read alike.
bool AsksForJson(const CLI::App& sub, const std::vector<std::string>& arguments);

// Where the runs print, and the status of the one that ran.
class CommandRunner {
 public:
  // `commandLine`: the program's arguments as given (argv), which the
  // commands that write a set record beside it.
  CommandRunner(std::ostream& out, std::ostream& err, std::vector<std::string> commandLine = {})
      : out_(out), err_(err), commandLine_(std::move(commandLine)) {}
  // Makes `run` what CLI11 calls when `sub` was given and parsed.
  void Bind(CLI::App& sub, CommandRun run);
  // Options for `sub` to declare, kept for its run: run(options, out, err)
  // is bound to `sub`.
  template <class Options, class Run>
  std::shared_ptr<Options> BindOptions(CLI::App& sub, Run run) {
    auto options = std::make_shared<Options>();
    Bind(sub, [options, run](std::ostream& out, std::ostream& err) { return run(*options, out, err); });
    return options;
  }
  // Bad usage when no subcommand ran.
  int Status() const { return status_; }
  // A command line that `app` (the program's, its subcommands set up) could
  // not parse: CLI11's message on the error stream and, when it asks a
  // subcommand for --json, the refusal's document on the output stream.
  // The exit status: 0 for --help and --version, else bad usage.
  int CommandLineRefused(const CLI::App& app, const CLI::ParseError& error);
  const std::vector<std::string>& CommandLine() const { return commandLine_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  int status_ = kExitUsage;
  std::vector<std::string> commandLine_;
};

// Declares the subcommand `sub` (already added under its name) and binds its run.
using SubcommandSetup = void (*)(CLI::App& sub, CommandRunner& runner);

struct Subcommand {
  const char* name;
  SubcommandSetup setup;
};

}  // namespace tqln::tool
