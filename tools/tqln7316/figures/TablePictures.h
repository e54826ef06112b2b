// The panels of the pictures of tables that show and diff draw: the BSDF on
// log-log axes and the scatter-angle distribution.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/tqln7316/figures/Plot.h"

namespace tqln::tool {

// Colour of the i-th of several curves, each easy to tell from the others.
Colour CurveColour(int i);

struct BsdfLine {
  std::vector<double> rho, bsdf;  // |beta - beta0| and the BSDF there, point by point
  Colour colour;
  std::string label;
  bool dashed = false;
  bool markEnd = false;  // a marker where the line's light ends
};

// log10 BSDF against log10 |beta - beta0|, the legend kept below the curves.
void BsdfPanel(Figure& figure, const Rect& r, const std::vector<BsdfLine>& lines, const std::string& yLabel);

struct AngleLine {
  std::function<double(double)> cdf;  // the share of the draws at or below an angle
  double top = 0;                     // the largest angle drawn
  Colour colour;
  std::string label;
  bool dashed = false;
  bool markTop = false;  // a marker at the largest angle drawn, where the share reaches 1
};

// The share of the draws below each scatter angle.
void ScatterAnglePanel(Figure& figure, const Rect& r, const std::vector<AngleLine>& lines);

}  // namespace tqln::tool
