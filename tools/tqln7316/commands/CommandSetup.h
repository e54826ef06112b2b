// What the subcommands share: the options that trace, sweep and explain take
// alike, declared once with one name, type and check each, and the first
// steps of a run that traces through the plug-in (the table set, the
// plug-in). A step that fails throws std::runtime_error that says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/text/Progress.h"

namespace CLI {
class App;
class Validator;
}

namespace tqln::tool {

// The options of a run through the plug-in. Which a subcommand takes is a
// set of RayOption flags.
struct RayOptions {
  std::string dir;
  std::string incidence;  // THETA,PHI, checked when parsed
  std::string normal = "+z";
  std::uint32_t seed = 1;
  std::string seeds = "random";
  std::string plugin;    // empty: the plug-in built alongside
  unsigned threads = 0;  // 0: all cores
  bool json = false;

  double ThetaDeg() const;
  double PhiDeg() const;
  double NormalZ() const;
  SeedMode Seeds() const { return seeds == "sequential" ? SeedMode::kSequential : SeedMode::kRandom; }
  // The threads to trace on: --threads, or every core.
  unsigned Threads() const;
  // A trace of `rays` rays with these options, at the incidence when one is given.
  TraceSettings Settings(long long rays) const;
};

enum RayOption : unsigned {
  kIncidenceOption = 1u << 0,
  kNormalOption = 1u << 1,
  kSeedOption = 1u << 2,       // the first seed of a run of rays
  kCallSeedOption = 1u << 3,   // the seed of one call, required
  kSeedsOption = 1u << 4,
  kPluginOption = 1u << 5,
  kThreadsOption = 1u << 6,
  kJsonOption = 1u << 7,
};

// The table root directory argument of every subcommand: required, not
// empty, and rewritten into the form the host gives the plug-in (on Windows,
// backslashes), so that what the tool reads, lays into the block and prints
// is what the host would use.
void AddDirectoryArgument(CLI::App* sub, std::string& dir, const std::string& help);
// The same under another name, for a subcommand that takes two (diff A B).
void AddDirectoryArgument(CLI::App* sub, const std::string& name, std::string& dir, const std::string& help);
// THETA,PHI: two numbers in degrees that IsIncidence takes.
CLI::Validator IncidenceCheck();
// --plot FILE, whose suffix names its format (.svg, or .png where cairo is;
// Outputs::CheckPictureName checks it).
void AddPlotOption(CLI::App* sub, std::string& plot, const std::string& help);
// The options in `which`, and the DIR argument.
void AddRayOptions(CLI::App* sub, RayOptions& options, unsigned which);
// --threads alone, as make-tables takes it.
void AddThreadsOption(CLI::App* sub, unsigned& threads, const std::string& help);
// --json alone.
void AddJsonOption(CLI::App* sub, bool& json);
// --strict-fidelity, of the commands that build a set (make-tables, import).
void AddStrictFidelityFlag(CLI::App* sub, bool& strict);

// The most threads --threads allows: a few per core, more only slows a run.
unsigned MaxThreads();
// The threads a --threads of `requested` asks for: 0 is every core.
unsigned ThreadsToUse(unsigned requested);

// Where a command's progress bar goes: standard error, when it is a
// terminal, once the work has run a second. TQLN7316_PROGRESS_AFTER (a
// number of seconds, 0 or more) sets another wait: the tests give 0, so that
// whether a bar shows never rests on how fast the machine is. A value that
// is not such a number leaves the second.
ProgressDisplay ProgressOnStandardError();

// The table set in `dir`, read with the library's loader.
std::unique_ptr<ScatterTableSet> ReadTableSet(const std::string& dir);
// Opens the plug-in at `path`, or the one built with the tool when `path` is
// empty: one way for every command.
void OpenPlugin(host::LoadedPlugin& plugin, const std::string& path);

}  // namespace tqln::tool
