// The picture show draws of a set: the BSDF the tables imply on log-log
// axes, the scatter-angle distribution, the azimuth per band of theta and
// what the tables hold, all worked out from the entries.
#pragma once

#include <string>

#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/figures/Plot.h"

namespace tqln::tool {

// The picture of a worked-out view (WorkOutTables, and WorkOutBlend for an
// incidence), the set and the normal named as the caller names them.
Figure ShowPicture(const ShowView& view, const std::string& set, const std::string& normal);

}  // namespace tqln::tool
