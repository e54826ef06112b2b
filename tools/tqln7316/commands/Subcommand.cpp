#include "tools/tqln7316/commands/Subcommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "tools/tqln7316/commands/JsonDocument.h"

namespace tqln::tool {

namespace {

// The message of a refusal on `err`, and its document on `out` with --json.
int Refused(const std::string& command, bool json, int status, const std::string& message, std::ostream& out,
            std::ostream& err) {
  err << message << "\n";
  if (json) PrintJsonDocument(RefusalDocument(command, status, message), out);
  return status;
}

}  // namespace

int RunCommand(const CommandRun& run, const std::string& command, bool json, std::ostream& out, std::ostream& err) {
  try {
    return run(out, err);
  } catch (const std::invalid_argument& e) {
    return Refused(command, json, kExitUsage, e.what(), out, err);
  } catch (const std::exception& e) {
    return Refused(command, json, kExitFailed, e.what(), out, err);
  }
}

bool AsksForJson(const CLI::App& sub, const std::vector<std::string>& arguments) {
  if (sub.get_option_no_throw("--json") == nullptr) return false;
  // The program's own name first: a word after it names the subcommand.
  if (arguments.empty()) return false;
  const auto named = std::find(arguments.begin() + 1, arguments.end(), sub.get_name());
  if (named == arguments.end()) return false;
  const auto end = std::find(named, arguments.end(), "--");
  return std::find(named, end, "--json") != end;
}

void CommandRunner::Bind(CLI::App& sub, CommandRun run) {
  sub.callback([this, &sub, run = std::move(run)] {
    status_ = RunCommand(run, sub.get_name(), AsksForJson(sub, commandLine_), out_, err_);
  });
}

int CommandRunner::CommandLineRefused(const CLI::App& app, const CLI::ParseError& error) {
  // Help and the version are what was asked for, in text.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error, out_, err_);
  // CLI11 says what was wrong and where --help is; the document says the first.
  app.exit(error, out_, err_);
  // The subcommand is the first word after the program's name (main refuses
  // one it doesn't know before parsing); an option first names none.
  if (commandLine_.size() < 2 || commandLine_[1].empty() || commandLine_[1][0] == '-') return kExitUsage;
  const CLI::App* sub = nullptr;
  try {
    sub = app.get_subcommand(commandLine_[1]);
  } catch (const CLI::OptionNotFound&) {
    return kExitUsage;
  }
  if (AsksForJson(*sub, commandLine_)) PrintJsonDocument(RefusalDocument(sub->get_name(), kExitUsage, error.what()), out_);
  return kExitUsage;
}

}  // namespace tqln::tool
