// tqln7316 trace DIR --incidence THETA,PHI --rays N: the plug-in driven as
// the host drives it, and what its rays show against the tables.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace tqln::tool {

struct TraceOptions {
  std::string dir;
  std::string incidence;
  long long rays = 100000;
  std::string plot;
  std::string csv;
  unsigned threads = 0;  // 0: all cores
  std::uint32_t seed = 1;
  std::string seeds = "sequential";
  std::string normal = "+z";
  std::string plugin;  // empty: the plug-in built alongside
};

CLI::App* AddTraceCommand(CLI::App& app, TraceOptions& options);
int RunTrace(const TraceOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tqln::tool
