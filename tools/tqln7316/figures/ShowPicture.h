// The picture show draws of a set: the BSDF the tables imply on log-log
// axes, the scatter-angle distribution, the azimuth per band of theta and
// what the tables hold, all worked out from the entries; and, given the
// source's BSDF error by region, the map of its ratio beside them.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/synthesis/BsdfError.h"

namespace tqln::tool {

// The source model's BSDF at what is shown, drawn over the tables'.
struct ShownSource {
  std::string label;  // empty: no model to draw
  std::vector<BsdfPoint> curve;
};

// The picture of a worked-out view (WorkOutTables, and WorkOutBlend for an
// incidence), the set and the normal named as the caller names them; with
// `bsdf`, the picture is wider and the ratio map of the model's stands right
// of the other panels.
Figure ShowPicture(const ShowView& view, const std::string& set, const std::string& normal,
                   const ShownSource& source = {}, const BsdfError* bsdf = nullptr);

}  // namespace tqln::tool
