// The BSDF ratio by region as a polar map about the passed ray: the rings of
// scatter angle outward from the centre (drawn equally wide, each labelled
// with its outer angle), the sectors of azimuth around it (0 degrees to the
// right, counter-clockwise: at normal incidence beta - beta0 on the surface
// as a detector looking down sees it), each region coloured by the ratio of
// the plug-in's BSDF to its source's on a diverging scale centred on 1, blue
// below and red above, the worst region outlined.
#pragma once

#include <string>
#include <vector>

#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/synthesis/BsdfError.h"

namespace tqln::tool {

struct RatioMapRegions {
  std::vector<double> ringEdgesDeg;  // one more than the rings
  int sectors = 8;
  std::vector<double> ratio;  // ring by ring, sector by sector; NaN where neither side has light
  std::vector<bool> judged;   // holds enough of the light to be judged; the others are drawn faded
  int worst = -1;             // the region outlined; -1 for none
};

// The map in the square `r`, its colour bar to the right, its title above.
void RatioMapPanel(Figure& figure, const Rect& r, const RatioMapRegions& regions, const std::string& title);

// A BSDF error map as the panel draws it.
RatioMapRegions RatioMapOf(const BsdfError& error);

// The map of `error` in the square `r` with its caption under it: what the
// regions are, the worst and the mean error. `whose` says whose BSDF is
// over the source's ("the plug-in's", "the rays'"), `source` names the
// source ("model").
void DrawBsdfMap(Figure& figure, const Rect& r, const BsdfError& error, const std::string& whose, const char* source);

}  // namespace tqln::tool
