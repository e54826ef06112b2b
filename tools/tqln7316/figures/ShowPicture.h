// The picture show draws of a set: the BSDF the tables imply on log-log
// axes, the scatter-angle distribution, the azimuth per band of theta and
// what the tables hold, all worked out from the entries; and, given the
// source's BSDF error by region, the map of its ratio beside them.
#pragma once

#include <string>

#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/synthesis/BsdfError.h"

namespace tqln::tool {

// The picture of a worked-out view (WorkOutTables, and WorkOutBlend for an
// incidence), the set and the normal named as the caller names them; with
// `bsdf`, the picture is wider and the ratio map of the model's stands right
// of the other panels.
Figure ShowPicture(const ShowView& view, const std::string& set, const std::string& normal,
                   const BsdfError* bsdf = nullptr);

}  // namespace tqln::tool
