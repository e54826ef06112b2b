// What show and diff hand the table panels: the figure layer knows curves,
// not the analysis's records, so each line is laid out from them here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/figures/TablePictures.h"

namespace tqln::tool {


// `polar` must outlive the line.
inline AngleLine AngleLineOf(const DrawnDistribution& polar, Colour colour, std::string label, bool dashed) {
  AngleLine line;
  line.cdf = [&polar](double angle) { return DrawnCdf(polar, angle); };
  line.top = polar.values.empty() ? 0 : polar.values.back();
  line.colour = colour;
  line.label = std::move(label);
  line.dashed = dashed;
  return line;
}

}  // namespace tqln::tool
