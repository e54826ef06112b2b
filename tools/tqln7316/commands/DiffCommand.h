// tqln7316 diff A B: how two table sets differ in what the plug-in draws
// from them, table by table.
#pragma once

#include <iosfwd>
#include <string>

#include "tables/ScatterTable.h"
#include "tools/tqln7316/commands/Subcommand.h"

namespace tqln::tool {

struct DiffOptions {
  std::string a, b;
  double tolerance = 0;
  int top = 5;  // tables listed, those that differ most
  std::string plot;
  bool json = false;
};

void SetupDiffCommand(CLI::App& sub, CommandRunner& runner);
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

// How the same table of two sets differs in what the plug-in draws.
struct TableDifference {
  int number = 0;
  bool sameBytes = false;  // the two files hold the same table, bit for bit
  // Kolmogorov-Smirnov distance of the scatter angles of the equally likely
  // polar draws (those the sampler keeps).
  double thetaDistance = 0;
  double meanA = 0, meanB = 0;  // mean scatter angle, degrees
  double rmsA = 0, rmsB = 0;    // rms scatter angle, degrees
  // The KS distance of the azimuth draws of each band of theta, averaged
  // with the light each band gets (the mean of the two sets' shares), and
  // the band where it is largest.
  double azimuthDistance = 0;
  int worstBand = -1;
  double worstBandDistance = 0;
  double scalarA = 0, scalarB = 0;

  // The largest of the distances and of the relative differences of mean,
  // rms and scalar: what --tolerance bounds.
  double Largest() const;
};

TableDifference CompareTables(const ScatterTable& a, const ScatterTable& b, int number);

}  // namespace tqln::tool
