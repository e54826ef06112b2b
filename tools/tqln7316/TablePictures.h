// What show and diff share: the tables they look at, read and checked as
// check checks them, and the panels of their pictures (the BSDF on log-log
// axes and the scatter-angle distribution).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/TableContents.h"
#include "tables/ScatterTable.h"
#include "tools/tqln7316/DrawnDistribution.h"
#include "tools/tqln7316/Plot.h"
#include "tools/tqln7316/TableBsdf.h"

namespace tqln::tool {

// Tables of one set read from their files, each refused with check's reason
// when it is missing, short or holds what check calls an error; the set
// holds them at their positions (the others empty) for the library's code.
struct CheckedTables {
  std::unique_ptr<ScatterTableSet> set;
  std::vector<host::TableContents> contents;  // by position, empty where not read
};

// False, with the reasons said on `err`, when any of `numbers` can't be used.
bool ReadCheckedTables(const std::string& dir, const std::vector<int>& numbers, CheckedTables& tables, std::ostream& err);

// Colour of the i-th of several curves, each easy to tell from the others.
Colour CurveColour(int i);

struct BsdfLine {
  std::vector<BsdfPoint> points;
  Colour colour;
  std::string label;
  bool dashed = false;
};

// log10 BSDF against log10 |beta - beta0|, the legend kept below the curves.
void BsdfPanel(Figure& figure, const Rect& r, const std::vector<BsdfLine>& lines, const std::string& yLabel);

struct AngleLine {
  const DrawnDistribution* polar = nullptr;  // the scatter angles drawn
  Colour colour;
  std::string label;
  bool dashed = false;
};

// The share of the draws below each scatter angle.
void ScatterAnglePanel(Figure& figure, const Rect& r, const std::vector<AngleLine>& lines);

}  // namespace tqln::tool
