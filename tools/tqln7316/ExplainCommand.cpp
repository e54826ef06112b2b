/*
 * Makes one call twice from the same input, once through ExplainCall, which reports to the output
 * stream, and once through the plug-in library, then compares what the two leave behind.
 * AddExplainCommand binds the command-line options to the fields of an ExplainOptions, which must
 * therefore outlive the parsing; RunExplain reads them afterwards. Bad option text is a usage
 * error, while unreadable tables or a differing result is a failure.
 */
#include "tools/tqln7316/ExplainCommand.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <ostream>

#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "tools/tqln7316/CommandSetup.h"
#include "tools/tqln7316/Explain.h"
#include "tools/tqln7316/HostBlock.h"
#include "tools/tqln7316/PluginHost.h"
#include "tools/tqln7316/TableMixture.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {

CLI::App* AddExplainCommand(CLI::App& app, ExplainOptions& o) {
  CLI::App* sub = app.add_subcommand("explain", "Replay one call as the plug-in makes it and print every step.");
  sub->add_option("DIR", o.dir, "Table root directory (the files lie in its ZEV folder)")
      ->required()
      ->transform(HostTableRootForm());
  sub->add_option("--incidence", o.incidence, "Incidence THETA,PHI in degrees: polar angle from +z and azimuth from +x")
      ->required();
  sub->add_option("--seed", o.seed, "The seed in slot 16, as the host passed it")->required();
  sub->add_option("--normal", o.normal, "Surface normal: +z or -z")->check(CLI::IsMember({"+z", "-z"}))->capture_default_str();
  sub->add_option("--plugin", o.plugin, "Plug-in library to compare with (default: the one built with this tool)");
  return sub;
}

int RunExplain(const ExplainOptions& o, std::ostream& out, std::ostream& err) {
  double theta = 0, phi = 0, normalZ = 1;
  if (!ReadIncidenceOption(o.incidence, theta, phi, err) || !ReadNormalOption(o.normal, normalZ, err)) return kExitUsage;
  const auto tables = ReadTableSet(o.dir, err);
  if (tables == nullptr) return kExitFailed;
  double k[3];
  IncidenceDirection(theta, phi, k);
  double block[kDataBlockSlots];
  FillBlock(block, k, normalZ, o.seed, 1.0, o.dir);
  double pluginBlock[kDataBlockSlots];
  // The plug-in gets its own copy, taken before the replay has the block, so that nothing the
  // replay leaves there can reach the second call.
  std::memcpy(pluginBlock, block, sizeof block);

  const ExplainedCall call = ExplainCall(block, *tables, out);

  // The replay ran the library's code; the plug-in built from it must agree.
  PluginHost plugin;
  std::string error;
  // A library that can't be loaded is no failure: the replay is already printed, so the reason is
  // noted and the command succeeds.
  if (!plugin.Open(o.plugin.empty() ? DefaultPluginPath() : o.plugin, error)) {
    out << "The plug-in could not be loaded to compare with (" << error << ")\n";
    return kExitSuccess;
  }
  const int result = plugin.scatter()(pluginBlock);
  // The blocks are compared as bytes, so all slots must agree to the last bit: 0.0 against -0.0
  // counts as a difference.
  const bool same = result == call.result && std::memcmp(pluginBlock, block, sizeof block) == 0;
  if (same) {
    out << "The plug-in returns the same result and direction for this block.\n";
    return kExitSuccess;
  }
  out << fmt::format("The plug-in returns {} and ({:.17g}, {:.17g}, {:.17g}) for this block, which differs from the replay.\n",
                result, pluginBlock[kSlotDirectionX], pluginBlock[kSlotDirectionY], pluginBlock[kSlotDirectionZ]);
  return kExitFailed;
}

}  // namespace tqln::tool
