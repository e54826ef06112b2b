/*
 * Declares the command-line options that several subcommands share and turns the parsed values
 * into what a run needs: trace settings, thread counts, the progress display, a loaded table set
 * and an open plug-in. Incidence and normal stay text in RayOptions: they are checked when the
 * command line is parsed, and parsed again by the getters when a trace is set up. The two loading
 * helpers turn a returned error text into an exception, so callers need no check of their own.
 */
#include "tools/tqln7316/commands/CommandSetup.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/analysis/TableMixture.h"

namespace tqln::tool {
namespace {

// With 8 cores the default is 8 threads and the most that --threads takes is 32.
constexpr unsigned kThreadsPerCore = 4;
// The longest wait TQLN7316_PROGRESS_AFTER may set: a day, far past any run,
// and well within the milliseconds' range.
constexpr double kLongestProgressWait = 86400;

// hardware_concurrency may return 0 when the count is not known; the 1 keeps both the default and
// the limit above zero.
unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

double RayOptions::ThetaDeg() const {
  // The result of the parse is not looked at, because IncidenceCheck has already refused bad text
  // on the command line. The zeros are the starting values for a command that takes no incidence.
  double theta = 0, phi = 0;
  ParseIncidence(incidence, theta, phi);
  return theta;
}

double RayOptions::PhiDeg() const {
  double theta = 0, phi = 0;
  ParseIncidence(incidence, theta, phi);
  return phi;
}

double RayOptions::NormalZ() const {
  // The --normal option admits +z and -z alone, so the text has been checked before it gets here.
  double z = 1;
  ParseNormal(normal, z);
  return z;
}

unsigned RayOptions::Threads() const { return ThreadsToUse(threads); }

TraceSettings RayOptions::Settings(long long rays) const {
  TraceSettings s;
  s.dir = dir;
  s.thetaDeg = ThetaDeg();
  s.phiDeg = PhiDeg();
  s.normalZ = NormalZ();
  s.rays = rays;
  s.seed = seed;
  s.seeds = Seeds();
  // The 0 that stands for all cores is resolved here, so the trace is given a count of at least 1.
  s.threads = Threads();
  return s;
}

unsigned MaxThreads() { return kThreadsPerCore * Cores(); }

// No upper limit is applied here: AddThreadsOption holds a typed number to MaxThreads at parsing,
// and other callers must keep to it themselves.
unsigned ThreadsToUse(unsigned requested) { return requested == 0 ? Cores() : requested; }

ProgressDisplay ProgressOnStandardError() {
  ProgressDisplay display;
  display.onTerminal = ErrorStreamIsTerminal();
  if (const char* text = std::getenv("TQLN7316_PROGRESS_AFTER")) {
    std::string error;
    const std::optional<double> seconds = ParseFinite(text, error);
    // A value outside the range is dropped without a message and leaves the display's own wait in
    // place.
    if (seconds && *seconds >= 0 && *seconds <= kLongestProgressWait) {
      // The cast drops fractions of a millisecond: 0.5 gives 500 ms, while 0.0004 gives 0 and so
      // no wait.
      display.after = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
    }
  }
  return display;
}

CLI::Validator IncidenceCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The two numbers serve the check alone and are thrown away; the option keeps the text. An
        // empty return value is CLI11's sign that the text passed.
        double theta = 0, phi = 0;
        if (!ParseIncidence(text, theta, phi)) {
          return "the incidence must be two numbers THETA,PHI in degrees, THETA from 0 to 180 and PHI from -360 to 360, "
                 "such as 12.5,40; got \"" + text + "\"";
        }
        return {};
      },
      "THETA,PHI");
}

void AddDirectoryArgument(CLI::App* sub, std::string& dir, const std::string& help) {
  AddDirectoryArgument(sub, "DIR", dir, help);
}

void AddDirectoryArgument(CLI::App* sub, const std::string& name, std::string& dir, const std::string& help) {
  // CLI11 runs a transform ahead of the checks, whatever the order of the calls here.
  // HostTableRoot is thus handed the text as typed, and the check for an empty string sees its
  // result.
  sub->add_option(name, dir, help)
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The plug-in appends "/ZEV/..." to the string: an empty one
            // would mean the filesystem's root.
            return text.empty() ? "the table root directory must not be empty (it would mean /ZEV)" : "";
          },
          "DIR"))
      ->transform(CLI::Validator(
          [](std::string& text) {
            text = HostTableRoot(text);
            return std::string();
          },
          ""));
}

void AddPlotOption(CLI::App* sub, std::string& plot, const std::string& help) {
  sub->add_option("--plot", plot,
                  help + ": FILE.svg, or FILE.png where the tool has cairo (Linux; the Windows tool writes SVG)");
}

void AddThreadsOption(CLI::App* sub, unsigned& threads, const std::string& help) {
  // Captured by value below, since the validator runs at parsing, after this function has
  // returned.
  const CLI::Validator whole = WholeNumber(0, MaxThreads());
  sub->add_option("--threads", threads, fmt::format("{} (default 0: all cores; at most {})", help, MaxThreads()))
      ->transform(CLI::Validator(
          [whole](std::string& text) -> std::string {
            const std::string error = whole(text);
            // Tells a number out of range from text that is no whole number by the words of
            // WholeNumber's message. If those words change, the plain message is shown instead of
            // the one about cores.
            if (error.empty() || error.find("not in") == std::string::npos) return error;
            return fmt::format("{} threads are more than {} per core of the {} here (at most {})", text, kThreadsPerCore,
                               Cores(), MaxThreads());
          },
          fmt::format("WHOLE in [0, {}]", MaxThreads())));
}

void AddJsonOption(CLI::App* sub, bool& json) {
  sub->add_flag("--json", json, "Print the results as one JSON document instead of text (messages stay on stderr)");
}

void AddStrictFidelityFlag(CLI::App* sub, bool& strict) {
  sub->add_flag("--strict-fidelity", strict,
                "Fail (exit 1, the set written) when a node misses the fidelity promise, instead of a warning");
}

// Choose at most one of kSeedOption and kCallSeedOption: both declare --seed, and CLI11 throws
// when a name is added twice. The directory argument is added whatever the flags say.
void AddRayOptions(CLI::App* sub, RayOptions& o, unsigned which) {
  AddDirectoryArgument(sub, o.dir, "Table root directory (the files lie in its ZEV folder)");
  if (which & kIncidenceOption) {
    sub->add_option("--incidence", o.incidence, "Incidence THETA,PHI in degrees: polar angle from +z and azimuth from +x")
        ->required()
        ->check(IncidenceCheck());
  }
  if (which & kNormalOption) {
    sub->add_option("--normal", o.normal, "Surface normal: +z or -z")->check(CLI::IsMember({"+z", "-z"}))->capture_default_str();
  }
  if (which & kSeedOption) {
    sub->add_option("--seed", o.seed, "First seed, a whole number from 0 to 4294967295")
        ->transform(WholeNumber(0, kLargestSeed))
        ->capture_default_str();
  }
  if (which & kCallSeedOption) {
    sub->add_option("--seed", o.seed,
                    "The seed of the call, a whole number from 0 to 4294967295 (of a host's slot 16 the plug-in takes "
                    "the integer part's low 32 bits)")
        ->required()
        ->transform(WholeNumber(0, kLargestSeed));
  }
  if (which & kSeedsOption) {
    // RayOptions::Seeds takes any word but "sequential" as random, so a new word in this list
    // needs a case there too.
    sub->add_option("--seeds", o.seeds,
                    "random: well-mixed 32-bit seeds from --seed, as a host passing unrelated seeds gives them; "
                    "sequential: seed + ray index, as a host counting rays does (consecutive seeds give correlated draws)")
        ->check(CLI::IsMember({"random", "sequential"}))
        ->capture_default_str();
  }
  if (which & kPluginOption) {
    sub->add_option("--plugin", o.plugin, "Plug-in library to load (default: the one built with this tool)");
  }
  if (which & kThreadsOption) AddThreadsOption(sub, o.threads, "Threads to trace on");
  if (which & kJsonOption) AddJsonOption(sub, o.json);
}

std::unique_ptr<ScatterTableSet> ReadTableSet(const std::string& dir) {
  std::string error;
  auto tables = LoadTableSet(dir, error);
  // A null set becomes an exception that carries the loader's message, so a caller never gets a
  // null pointer back.
  if (tables == nullptr) throw std::runtime_error(error);
  return tables;
}

void OpenPlugin(host::LoadedPlugin& plugin, const std::string& path) {
  std::string error;
  // The plug-in object belongs to the caller; on failure the loader's message is thrown, so code
  // after the call can count on an open plug-in.
  if (!plugin.Open(path.empty() ? DefaultPluginPath() : path, error)) throw std::runtime_error(error);
}

}  // namespace tqln::tool
