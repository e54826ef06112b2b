// The picture show draws of a set: the BSDF the tables imply on log-log
// axes, the scatter-angle distribution, the azimuth per band of theta and
// what the tables hold, all worked out from the entries.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/figures/Plot.h"

namespace tqln::tool {

// The source model's BSDF at what is shown, drawn over the tables'.
struct ShownSource {
  std::string label;  // empty: no model to draw
  std::vector<BsdfPoint> curve;
};

// The picture of a worked-out view (WorkOutTables, and WorkOutBlend for an
// incidence), the set and the normal named as the caller names them.
Figure ShowPicture(const ShowView& view, const std::string& set, const std::string& normal,
                   const ShownSource& source = {});

}  // namespace tqln::tool
