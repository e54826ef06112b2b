// Figures: heat maps with a colour scale and line plots, each with axes,
// ticks and labels. A figure is laid out once, into plain marks (FigureMarks.h),
// and written as SVG on every platform or as PNG where cairo is available
// (Linux), chosen by the file name's suffix.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
  // Text anchored at its start, middle or end.
  void Text(const std::string& text, double x, double y, double size, TextAnchor anchor);
  // Cells of equal size filling `r`, row-major with row 0 at the bottom; a
  // cell without a colour is left unpainted.
  void Cells(const Rect& r, int nx, int ny, std::vector<std::optional<Colour>> colours);
  // A line through points in pixels, back to the first when `closed`.
  void Path(const std::vector<std::array<double, 2>>& points, Colour colour, double width, bool closed = false);
  // A colour bar right of the panel `r`, as a heat map has: colourOf(t)
  // from t = 0 at the bottom to 1 at the top, each tick at its t with its
  // label, and the bar's label upright beside it.
  void ColourBar(const Rect& r, const std::function<Colour(double)>& colourOf,
                 const std::vector<std::pair<double, std::string>>& ticks, const std::string& label);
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

// A diverging scale for t from -1 to 1: blue below, white at 0, red above.
Colour DivergingColour(double t);

}  // namespace tqln::tool
