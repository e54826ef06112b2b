// The four tables around an incidence with their bilinear weights, as the
// plug-in's own table choice computes them, and a whole table set read into
// memory with the library's own loader.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "scatter/ChooseScatterTable.h"
#include "tables/ScatterTable.h"

namespace tqln::tool {

// Keeps the steps of the table choice, for the number a call picked even
// when it is not a table of the set.
struct ChoiceRecorder {
  static constexpr bool kEnabled = true;
  TableChoiceSteps steps{};
  void OnIncidence(const Incidence&) {}
  void OnTableChoice(const TableChoiceSteps& s) { steps = s; }
  void OnAttempt(const AttemptSteps&) {}
  void OnOutOfRestarts(int) {}
};

struct Neighbour {
  int number = 0;       // table number, possibly one the set lacks (6xx, x08)
  bool exists = false;  // one of the 35
  double weight = 0;    // bilinear weight, the chance a call picks it
};

struct IncidenceCell {
  Incidence incidence{};
  double fp = 0, fa = 0;  // fractions within the grid cell
  int base = 0;           // number of the lower corner
  std::array<Neighbour, 4> neighbours{};  // base, base + 1, base + 100, base + 101
  bool onGrid = false;    // the incidence lies on the grid (below 25 degrees, toward +z)
};

// Runs the library's classification and table choice once and reads off the
// cell and its fractions.
IncidenceCell CellOf(double l, double m, double n);

// A whole table set read with the library's loader into heap storage (2.6 MB).
std::unique_ptr<ScatterTableSet> LoadTableSet(const std::string& dir, std::string& error);

}  // namespace tqln::tool
