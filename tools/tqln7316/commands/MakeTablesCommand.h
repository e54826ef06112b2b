// tqln7316 make-tables DIR --model ...: a complete table set from an
// analytic scatter model, by exact inversion of its distribution, with how
// far the plug-in's draws from it lie from the model.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/TableFile.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/TableBuild.h"

namespace CLI {
class App;
}

namespace tqln::tool {

using host::TableContents;

struct MakeTablesOptions {
  std::string dir;
  ModelOptions model;
  std::string report;  // per-node figures as CSV; empty for none
  bool force = false;
  unsigned threads = 0;  // 0: all cores
};

CLI::App* AddMakeTablesCommand(CLI::App& app, MakeTablesOptions& options);
int RunMakeTables(MakeTablesOptions options, std::ostream& out, std::ostream& err);

// The worst nodes' figures in sentences: the KS distance, mean and rms angle
// ratios and tail mass against the source (`source` names it: "model"), row
// 50's share, the redrawn share, and what --max-angle (`maxAngle`) cut off.
void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out);

// The per-node figures as CSV, one line per node after a header.
std::string FiguresCsv(const std::vector<NodeFigures>& figures);

}  // namespace tqln::tool
