// The panels of the pictures of tables that show and diff draw: the BSDF on
// log-log axes and the scatter-angle distribution.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/analysis/TableBsdf.h"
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
  // Drawn only over the distances the other lines reach: a model's curve,
  // worked out far wider than the tables' light, would squeeze them into a
  // corner.
  bool withinOthers = false;
};

// A line of BSDF points.
inline BsdfLine BsdfLineOf(const std::vector<BsdfPoint>& points, Colour colour, std::string label, bool dashed) {
  BsdfLine line;
  for (const BsdfPoint& p : points) {
    line.rho.push_back(p.rho);
    line.bsdf.push_back(p.bsdf);
  }
  line.colour = colour;
  line.label = std::move(label);
  line.dashed = dashed;
  return line;
}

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
