/*
 * Turns an incidence direction into its grid cell by running the library's table choice once and
 * recording its steps, and separately loads a whole table set. Failure shows as onGrid left false
 * in the first and as a null pointer in the second.
 */
#include "tools/tqln7316/analysis/TableMixture.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "scatter/Incidence.h"
#include "tables/LoadScatterTables.h"
#include "tables/TablePath.h"

namespace tqln::tool {
IncidenceCell CellOf(double l, double m, double n) {
  IncidenceCell cell;
  cell.incidence = ClassifyIncidence(l, m, n);
  HostRandom random;
  random.Seed(1);  // any seed: the fractions don't depend on the draws
  ChoiceRecorder recorder;
  ChooseScatterTable(cell.incidence, random, recorder);
  const TableChoiceSteps& s = recorder.steps;
  cell.fp = s.fp;
  cell.fa = s.fa;
  // Beyond the grid the base number is not a table, or not a number at all.
  if (!(s.base >= kFirstTableNumber && s.base <= kLastTableNumber) || !IsTableNumber(static_cast<int>(s.base))) {
    // The incidence and both fractions are already set here, but base stays 0 and the neighbours
    // keep their defaults, so onGrid must be read first.
    return cell;
  }
  cell.onGrid = true;
  cell.base = static_cast<int>(s.base);
  const std::array<double, 4> weights = CornerWeights(s.fp, s.fa);
  for (std::size_t i = 0; i < kCornerOffsets.size(); ++i) {
    Neighbour& nb = cell.neighbours[i];
    // Base 501 gives 501, 502, 601 and 602; a number the set lacks still keeps its weight.
    nb.number = cell.base + kCornerOffsets[i];
    nb.exists = IsTableNumber(nb.number);
    nb.weight = weights[i];
  }
  return cell;
}

// Writes error only when it returns null.
std::unique_ptr<ScatterTableSet> LoadTableSet(const std::string& dir, std::string& error) {
  if (dir.size() > kMaxTableRootLength) {
    error = "The directory name is too long for the plug-in (at most 379 characters).";
    return nullptr;
  }
  auto set = std::make_unique<ScatterTableSet>();
  if (!LoadScatterTables(dir.c_str(), *set)) {
    error = "The table set in " + dir + " can't be loaded; run tqln7316 check " + dir + " to see why.";
    return nullptr;
  }
  return set;
}

}  // namespace tqln::tool
