// A node's figures by name: the columns of the report's nodes.csv, the keys
// of the JSON documents and of a set's manifest, each with how the CSV
// writes it, so that a figure is named once.
#pragma once

#include <span>

#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

struct FigureColumn {
  const char* name;
  const char* format;  // fmt's, for the CSV
  double (*value)(const NodeFigures&);
};

// In the order of nodes.csv, after its first column, the table's number.
std::span<const FigureColumn> FigureColumns();

}  // namespace tqln::tool
