// Two table sets that differ in every table's bytes, so that a reader shows
// which one it read, table by table, while a writer swaps them: every polar
// entry of set s is MarkedAngle(s) degrees (every draw scatters by it), its
// scalar MarkedScalar(s), its azimuths uniform but for a mark in row 0; and
// the files of set 1 carry one byte after the table, which check warns of.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>

#include "host/DataBlock.h"
#include "host/LoadedPlugin.h"
#include "host/TableContents.h"
#include "scatter/ScatterFrame.h"
#include "tables/ScatterTable.h"
#include "tables/TableNumber.h"

namespace tqln::test {

constexpr int kMarkedSetCount = 2;

constexpr double MarkedAngle(int set) { return 1.0 + set; }
constexpr double MarkedScalar(int set) { return 0.25 + 0.5 * set; }
constexpr std::size_t MarkedFileBytes(int set) { return kTableFileBytes + static_cast<std::size_t>(set); }

host::TableContents MarkedTable(int set);

// Writes marked set `set` below the table root `root`.
void WriteMarkedSet(const std::filesystem::path& root, int set);

// The marked set whose table the set's table at `position` is, byte for
// byte; -1 when it is neither's.
int MarkOf(const ScatterTableSet& tables, int position);

// The marked set of the table a call of the plug-in at the incidence of
// table `number`'s node draws from, by the angle it scatters by (to
// rounding); -1 for a refused call or an angle of neither set. Inline, for
// the Windows programs that check the DLL as well.
inline int MarkOfCall(host::ScatterFn scatter, const std::string& root, int number) {
  constexpr double kAngleTolerance = 1e-9;  // degrees
  host::DataBlock block(root);
  block.Incidence(NodePolarAngle(number), NodeAzimuthAngle(number)).Seed(number);
  const auto in = block.Direction();
  if (scatter(block.data()) != 0) return -1;
  const auto out = block.Direction();
  const double angle = AngleBetween(Direction{in[0], in[1], in[2]}, Direction{out[0], out[1], out[2]});
  for (int set = 0; set < kMarkedSetCount; ++set) {
    if (std::fabs(angle - MarkedAngle(set)) < kAngleTolerance) return set;
  }
  return -1;
}

}  // namespace tqln::test
