// The marks a figure is made of, in drawing order: what the figure layer
// (Plot.cpp) lays out once and the picture writers draw, SvgPicture.cpp as
// SVG text and PngPictureCairo.cpp as PNG pixels. Coordinates are pixels
// from the top left corner; every text position is given by its anchor, so
// that neither the layout nor the SVG needs to measure text.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tqln::tool {

// A rectangle in pixels from the top left corner.
struct Rect {
  double x, y, w, h;
};

// Red, green and blue from 0 to 1.
struct Colour {
  double r, g, b;
};

// Labels are laid out for this font's widths; SVG viewers without it fall
// back to a similar sans-serif.
constexpr char kFigureFont[] = "DejaVu Sans";
// Dashed lines: 7 pixels drawn, 5 left out.
constexpr double kDashOn = 7, kDashOff = 5;

enum class TextAnchor { kStart, kMiddle, kEnd };

struct TextMark {
  std::string text;
  double x = 0, y = 0;  // the anchor point, on the baseline
  double size = 12;
  bool bold = false;
  TextAnchor anchor = TextAnchor::kStart;
  bool upright = false;  // turned a quarter anticlockwise, reading upward
  Colour colour{0, 0, 0};
};

struct LineMark {
  std::vector<std::array<double, 2>> points;
  Colour colour{0, 0, 0};
  double width = 1;
  bool dashed = false;
  bool closed = false;       // back to the first point
  std::optional<Rect> clip;  // drawn only inside this rectangle
};

struct FillMark {
  Rect r;
  Colour colour;
};

// Cells of equal size filling `r`, row-major with row 0 at the bottom; a
// cell without a colour is left unpainted.
struct CellsMark {
  Rect r;
  int nx = 0, ny = 0;
  std::vector<std::optional<Colour>> cells;
};

using Mark = std::variant<TextMark, LineMark, FillMark, CellsMark>;

struct FigureMarks {
  int width = 0, height = 0;
  Colour background{1, 1, 1};
  std::vector<Mark> marks;
};

// The writers, to an open file: false with a sentence saying why when it
// can't be written. PNG exists only where cairo does (PngPicturesAvailable).
bool WriteSvgPicture(const FigureMarks& figure, std::FILE* out, std::string& error);
// The SVG document itself, for a caller that shows it rather than writes it.
std::string SvgPictureText(const FigureMarks& figure);
bool PngPicturesAvailable();
bool WritePngPicture(const FigureMarks& figure, std::FILE* out, std::string& error);

}  // namespace tqln::tool
