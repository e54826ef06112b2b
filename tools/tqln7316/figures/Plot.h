// Figures: heat maps with a colour scale and line plots, each with axes,
// ticks and labels. A figure is laid out once, into plain marks (FigureMarks.h),
// and written as SVG on every platform or as PNG where cairo is available
// (Linux), chosen by the file name's suffix.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/tqln7316/figures/FigureMarks.h"

namespace tqln::tool {

struct Axis {
  double lo, hi;
  std::string label;
  double tickStep = 0;  // 0: a round step chosen from the range
};

// A grid of values, row-major with row 0 at the bottom (lowest y).
struct Grid {
  int nx = 0, ny = 0;
  std::vector<double> values;
  double& at(int ix, int iy) { return values[static_cast<std::size_t>(iy) * nx + ix]; }
  double at(int ix, int iy) const { return values[static_cast<std::size_t>(iy) * nx + ix]; }
};

// A point whose x or y is not a number breaks the curve there: the line
// stops and starts again at the next point.
struct Curve {
  std::vector<double> x, y;
  Colour colour;
  std::string label;
  bool dashed = false;
};

enum class PictureFormat { kSvg, kPng };

// The format that a picture's file name asks for: .svg or .png, in any case.
// False, with a sentence saying why, for any other name, and for .png where
// this build has no PNG writer.
bool PictureFormatOf(const std::string& path, PictureFormat& format, std::string& error);

class Figure {
 public:
  Figure(int width, int height);
  ~Figure();
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;
  Figure(Figure&&) noexcept = default;
  Figure& operator=(Figure&&) noexcept = default;

  void Title(const std::string& text, double x, double y, double size = 17);
  void Text(const std::string& text, double x, double y, double size = 12);
  // Values are mapped onto the colour scale from lo to hi, logarithmically
  // when `logScale`; NaN cells are left grey.
  void Heatmap(const Rect& r, const Axis& x, const Axis& y, const Grid& grid, double lo, double hi, bool logScale,
               const std::string& scaleLabel);
  // Curves with grid lines, axes and a legend of the curves that have a label.
  void Lines(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves);
  // The same curves and legend over a panel that already has its axes (a
  // heat map's), which are not drawn again.
  void CurvesOver(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves);
  // A shaded band from lo to hi across the frame `r` of the y axis `y`, to be
  // laid under the curves (before Lines).
  void Band(const Rect& r, const Axis& y, double lo, double hi, Colour colour);
  // One more line in the axes of a panel, clipped to its frame: a mark over
  // a heat map or a plot, drawn after it.
  void Polyline(const Rect& r, const Axis& x, const Axis& y, const Curve& curve, double width = 1.5);
  // A small filled square on the point (vx, vy) of a panel; none where the
  // point lies outside its frame.
  void Marker(const Rect& r, const Axis& x, const Axis& y, double vx, double vy, Colour colour);
  // Writes the picture in the format its name asks for (PictureFormatOf);
  // false with the reason when it can't.
  bool Save(const std::string& path, std::string& error) const;
  // The same to an open file (a temporary renamed at the end, say), in the
  // format that `name`, the file's final name, asks for.
  bool Write(std::FILE* out, const std::string& name, std::string& error) const;

  // What has been laid out so far.
  const FigureMarks& Marks() const { return *marks_; }

 private:
  void Axes(const Rect& r, const Axis& x, const Axis& y);
  void Legend(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves);
  void ColourScale(const Rect& r, double lo, double hi, bool logScale, const std::string& label);
  std::unique_ptr<FigureMarks> marks_;
};

// A tick spacing of 1, 2 or 5 times a power of ten, about `count` ticks over `range`.
double RoundStep(double range, int count);

// A perceptually even colour scale from dark blue through green to yellow.
Colour ScaleColour(double t);

}  // namespace tqln::tool
