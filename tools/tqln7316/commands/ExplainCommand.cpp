/*
 * Replays one call of the plug-in step by step in the tool and then lets the loaded plug-in make
 * the same call, to see whether both agree. The command line fills the options; the run turns them
 * into an incidence direction and a data block, copies the block, and gives one copy to the replay
 * and the other to the plug-in. The comparison rests on both starting from the same bytes, so the
 * copy has to be taken before the replay works on its block.
 */
#include "tools/tqln7316/commands/ExplainCommand.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/analysis/Explain.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

void SetupExplainCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<ExplainOptions>(sub, RunExplain);
  sub.description("Replay one call as the plug-in makes it and print every step.");
  sub.footer(
      "Exit status 1 when the plug-in's result differs from the replay.\n"
      "Example: tqln7316 explain tables --incidence 12.5,40 --seed 5");
  AddRayOptions(&sub, o->ray, kIncidenceOption | kNormalOption | kCallSeedOption | kPluginOption);
}

int RunExplain(const ExplainOptions& o, std::ostream& out, std::ostream&) {
  const auto tables = ReadTableSet(o.ray.dir);
  double k[3];
  IncidenceDirection(o.ray.ThetaDeg(), o.ray.PhiDeg(), k);
  double block[kDataBlockSlots];
  FillBlock(block, k, o.ray.NormalZ(), static_cast<double>(o.ray.seed), 1.0, o.ray.dir);
  double pluginBlock[kDataBlockSlots];
  // Copied before the replay, since its block is later compared as the replay's outcome; a copy
  // taken afterwards would give the plug-in another input.
  std::memcpy(pluginBlock, block, sizeof block);

  const ExplainedCall call = ExplainCall(block, *tables, out);

  // The replay ran the library's code; the plug-in built from it must agree.
  // The replay stands without it, so a plug-in that can't be loaded is said
  // and is no failure.
  host::LoadedPlugin plugin;
  // Loading alone is inside the try: an exception from the replay above or from the call below
  // still leaves this function.
  try {
    OpenPlugin(plugin, o.ray.plugin);
  } catch (const std::runtime_error& e) {
    out << "The plug-in could not be loaded to compare with (" << e.what() << ")\n";
    return kExitSuccess;
  }
  const int result = plugin.scatter()(pluginBlock);
  // The whole blocks are compared bit for bit, not the direction slots alone and with no
  // tolerance: 0.0 against -0.0 counts as a difference.
  const bool same = result == call.result && std::memcmp(pluginBlock, block, sizeof block) == 0;
  if (same) {
    out << "The plug-in returns the same result and direction for this block.\n";
    return kExitSuccess;
  }
  // 17 significant digits tell any two different doubles apart, so a difference in the last bit
  // shows here.
  out << fmt::format("The plug-in returns {} and ({:.17g}, {:.17g}, {:.17g}) for this block, which differs from the replay.\n",
                     result, pluginBlock[kSlotDirectionX], pluginBlock[kSlotDirectionY], pluginBlock[kSlotDirectionZ]);
  return kExitFailed;
}

}  // namespace tqln::tool
