// The one number a user types into the host for a surface that uses the
// plug-in: the fraction of the rays the host hands to it. The plug-in
// scatters every ray it is handed and never reads the table scalar, so that
// fraction alone sets how much light scatters; the scalar (the total
// integrated scatter, TIS) is what it should be, at the incidence the
// surface sees. make-tables, import and show say it the same way.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/TableBuild.h"

namespace tqln::tool {

// "Scatter fraction for the host: ..." naming `tis` at `where` ("at normal
// incidence") and the range of the set's scalars (`scalars` by position; a
// scalar that is not a number is left out, and a set with none is said so).
std::string ScatterFractionLine(double tis, const std::string& where, const std::vector<double>& scalars);
// The same for a set just built (`nodes` by position), at normal incidence.
std::string ScatterFractionLine(const std::vector<NodeTable>& nodes);

}  // namespace tqln::tool
