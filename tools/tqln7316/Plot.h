// PNG figures drawn with cairo: heat maps with a colour scale and line plots,
// each with axes, ticks and labels.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tqln::tool {

struct Rect {
  double x, y, w, h;
};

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

struct Colour {
  double r, g, b;
};

struct Curve {
  std::vector<double> x, y;
  Colour colour;
  std::string label;
  bool dashed = false;
};

class Figure {
 public:
  Figure(int width, int height);
  ~Figure();
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;

  void Title(const std::string& text, double x, double y, double size = 17);
  void Text(const std::string& text, double x, double y, double size = 12);
  // Values are mapped onto the colour scale from lo to hi, logarithmically
  // when `logScale`; NaN cells are left grey.
  void Heatmap(const Rect& r, const Axis& x, const Axis& y, const Grid& grid, double lo, double hi, bool logScale,
               const std::string& scaleLabel);
  void Lines(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves);
  // Writes the PNG; false with the reason when it can't.
  bool Save(const std::string& path, std::string& error);
  // Writes the PNG to an open file (a temporary renamed at the end, say).
  bool Write(std::FILE* out, std::string& error);

 private:
  void Axes(const Rect& r, const Axis& x, const Axis& y);
  void ColourScale(const Rect& r, double lo, double hi, bool logScale, const std::string& label);
  struct Impl;
  Impl* impl_;
};

// A perceptually even colour scale from dark blue through green to yellow.
Colour ScaleColour(double t);

}  // namespace tqln::tool
