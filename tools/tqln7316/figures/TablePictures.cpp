/*
 * Draws two panels into a Figure: BSDF lines on log-log axes and cumulative scatter-angle curves.
 * Each panel function turns its lines into Curve objects, settles the axis ranges, draws the
 * curves together and puts the markers on last. BsdfPanel takes the logarithms itself, so its axes
 * are linear in log10 units.
 */
#include "tools/tqln7316/figures/TablePictures.h"

#include <algorithm>
#include <cmath>

namespace tqln::tool {
namespace {

constexpr int kCurvePoints = 400;
constexpr double kLegendRowPixels = 20;

}  // namespace

Colour CurveColour(int i) {
  static constexpr Colour kColours[] = {{0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16},
                                        {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50}};
  constexpr int kCount = static_cast<int>(sizeof kColours / sizeof kColours[0]);
  // The second remainder brings a negative index into range: -1 gives -1 + 8 = 7, the last colour,
  // and 8 starts again at the first.
  return kColours[((i % kCount) + kCount) % kCount];
}

void BsdfPanel(Figure& figure, const Rect& r, const std::vector<BsdfLine>& lines, const std::string& yLabel) {
  double xLo = HUGE_VAL, xHi = -HUGE_VAL, yLo = HUGE_VAL, yHi = -HUGE_VAL;
  // Without a point from the other lines this range stays empty, so a withinOthers line then draws
  // nothing.
  double othersLo = HUGE_VAL, othersHi = 0;
  for (const BsdfLine& line : lines) {
    if (line.withinOthers) continue;
    for (std::size_t i = 0; i < line.rho.size() && i < line.bsdf.size(); ++i) {
      // Written as a negation so that NaN is dropped too, along with values that have no
      // logarithm.
      if (!(line.rho[i] > 0 && line.bsdf[i] > 0)) continue;
      othersLo = std::min(othersLo, line.rho[i]);
      othersHi = std::max(othersHi, line.rho[i]);
    }
  }
  std::vector<Curve> curves;
  for (const BsdfLine& line : lines) {
    Curve curve{{}, {}, line.colour, line.label, line.dashed};
    for (std::size_t i = 0; i < line.rho.size() && i < line.bsdf.size(); ++i) {
      if (!(line.rho[i] > 0 && line.bsdf[i] > 0)) continue;
      if (line.withinOthers && !(line.rho[i] >= othersLo && line.rho[i] <= othersHi)) continue;
      const double x = std::log10(line.rho[i]), y = std::log10(line.bsdf[i]);
      curve.x.push_back(x);
      curve.y.push_back(y);
      xLo = std::min(xLo, x);
      xHi = std::max(xHi, x);
      yLo = std::min(yLo, y);
      yHi = std::max(yHi, y);
    }
    // Pushed even when empty: the marker loop below pairs curves[i] with lines[i].
    curves.push_back(std::move(curve));
  }
  if (!(xHi > xLo)) {
    xLo = -3;
    xHi = 0;
  }
  if (!(yHi > yLo)) {
    yLo = -3;
    yHi = 3;
  }
  xLo = std::floor(xLo * 2) / 2;
  xHi = std::ceil(xHi * 2) / 2;
  // Room under the lowest curve for the legend, which sits in the lower
  // right corner, where a falling BSDF ends.
  const double legend = kLegendRowPixels * (static_cast<double>(lines.size()) + 1);
  // Axis units per pixel once the legend has its rows. Three lines take 20 * 4 = 80 pixels; in a
  // panel 470 high, a range of 6 gives 6 / 390, so the bottom drops by about 1.23 before rounding
  // to a half.
  const double span = (yHi - yLo) / std::max(1.0, r.h - legend);
  yHi = std::ceil(yHi * 2) / 2;
  yLo = std::floor((yLo - legend * span) * 2) / 2;
  const Axis ax{xLo, xHi, "log10 |β − β0| (direction cosines)", 0.5}, ay{yLo, yHi, yLabel, 0};
  figure.Lines(r, ax, ay, curves);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].markEnd && !curves[i].x.empty()) figure.Marker(r, ax, ay, curves[i].x.back(), curves[i].y.back(), lines[i].colour);
  }
}

void ScatterAnglePanel(Figure& figure, const Rect& r, const std::vector<AngleLine>& lines) {
  double top = 0;
  for (const AngleLine& line : lines) top = std::max(top, line.top);
  // Leaves 3 % beyond the largest angle, so a marker there stands clear of the frame.
  top = top > 0 ? top * 1.03 : 1.0;
  std::vector<Curve> curves;
  for (const AngleLine& line : lines) {
    Curve curve{{}, {}, line.colour, line.label, line.dashed};
    for (int i = 0; i <= kCurvePoints; ++i) {
      const double t = top * i / kCurvePoints;
      curve.x.push_back(t);
      curve.y.push_back(line.cdf(t));
    }
    curves.push_back(std::move(curve));
  }
  const Axis ax{0, top, "scatter angle θ from the incoming ray (degrees)"}, ay{0, 1, "share of the draws below θ"};
  figure.Lines(r, ax, ay, curves);
  for (const AngleLine& line : lines) {
    if (line.markTop) figure.Marker(r, ax, ay, line.top, line.cdf(line.top), line.colour);
  }
}

}  // namespace tqln::tool
