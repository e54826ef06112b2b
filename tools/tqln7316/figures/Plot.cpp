#include "tools/tqln7316/figures/Plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "tools/tqln7316/figures/FigureMarks.h"
#include "tools/tqln7316/figures/TextBox.h"
#include <fmt/format.h>

namespace tqln::tool {
namespace {

constexpr double kTickLength = 5;
constexpr double kScaleWidth = 16;  // width of the colour bar
constexpr int kScaleSteps = 200;    // bands of the colour bar
constexpr Colour kInk = {0.1, 0.1, 0.1};
constexpr Colour kGridLine = {0.9, 0.9, 0.9};
constexpr Colour kMissingColour = {0.85, 0.85, 0.85};
constexpr Colour kWhite = {1, 1, 1};
constexpr double kTickFont = 11, kAxisFont = 13, kLegendFont = 12;
// The y axis's label stands this far left of the frame, or further when the
// tick labels are wider than usual.
constexpr double kYLabelOffset = 48, kYLabelGap = 6;
// The legend: a sample line this long, then its label, rows this far apart,
// kept this far inside the frame's corner.
constexpr double kLegendSample = 30, kLegendSampleGap = 8, kLegendRow = 20, kLegendInset = 10;
constexpr double kMarkerSize = 8;
// Half the height of a digit, in units of the font size: the baseline lies
// this far below the point a label is centred on.
constexpr double kDigitHalfHeight = 0.36;

// Stops of the diverging scale from -1 to 1 (close to Moreland's cool to
// warm), white in the middle.
constexpr Colour kDivergingStops[] = {{0.23, 0.30, 0.75}, {0.55, 0.69, 0.99}, {0.97, 0.97, 0.97},
                                      {0.96, 0.60, 0.48}, {0.71, 0.02, 0.15}};

// Stops of the colour scale (close to matplotlib's viridis).
constexpr Colour kStops[] = {{0.267, 0.005, 0.329}, {0.283, 0.141, 0.458}, {0.254, 0.265, 0.530},
                             {0.207, 0.372, 0.553}, {0.164, 0.471, 0.558}, {0.128, 0.567, 0.551},
                             {0.135, 0.659, 0.518}, {0.267, 0.749, 0.441}, {0.478, 0.821, 0.318},
                             {0.741, 0.873, 0.150}, {0.993, 0.906, 0.144}};

}  // namespace

double RoundStep(double range, int count) {
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

namespace {

// The multiples of `step` from lo to hi, counted in whole steps: adding the
// step to a value can leave it unchanged when the range is tiny beside the
// values, and a loop on the sum would never end. At most kMaxTicks.
std::vector<double> Ticks(double lo, double hi, double step) {
  constexpr long long kMaxTicks = 100;
  std::vector<double> ticks;
  if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step)) return ticks;
  const double first = std::ceil(lo / step - 1e-9);
  for (long long i = 0; i < kMaxTicks; ++i) {
    const double v = (first + static_cast<double>(i)) * step;
    if (v > hi + step * 1e-9) break;
    ticks.push_back(v);
  }
  return ticks;
}

std::string TickLabel(double v, double step) {
  if (std::fabs(v) < step * 1e-6) v = 0;
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  return fmt::format("{:.{}f}", v, decimals);
}

// The middle of the pixel a one-pixel line at `v` covers, so that it is
// drawn sharp instead of smeared over two pixels.
double Crisp(double v) { return std::floor(v) + 0.5; }

TextMark Label(std::string text, double x, double y, double size, TextAnchor anchor = TextAnchor::kStart) {
  TextMark mark;
  mark.text = std::move(text);
  mark.x = x;
  mark.y = y;
  mark.size = size;
  mark.anchor = anchor;
  mark.colour = kInk;
  return mark;
}

LineMark Segment(double x0, double y0, double x1, double y1, Colour colour = kInk, double width = 1) {
  LineMark line;
  line.points = {{x0, y0}, {x1, y1}};
  line.colour = colour;
  line.width = width;
  return line;
}

LineMark Frame(const Rect& r) {
  LineMark frame;
  frame.points = {{r.x + 0.5, r.y + 0.5}, {r.x + 0.5 + r.w, r.y + 0.5}, {r.x + 0.5 + r.w, r.y + 0.5 + r.h},
                  {r.x + 0.5, r.y + 0.5 + r.h}};
  frame.closed = true;
  frame.colour = kInk;
  return frame;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

namespace {

// The colour at t from 0 to 1 along evenly spaced stops, linear between them.
template <std::size_t N>
Colour AlongStops(const Colour (&stops)[N], double t) {
  constexpr int kLast = static_cast<int>(N) - 1;
  t = std::clamp(t, 0.0, 1.0) * kLast;
  const int i = std::min(static_cast<int>(t), kLast - 1);
  const double f = t - i;
  const Colour a = stops[i], b = stops[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace

Colour ScaleColour(double t) { return AlongStops(kStops, t); }

Colour DivergingColour(double t) { return AlongStops(kDivergingStops, (t + 1) / 2); }

bool PictureFormatOf(const std::string& path, PictureFormat& format, std::string& error) {
  const std::string name = LowerCase(path);
  if (EndsWith(name, ".svg")) {
    format = PictureFormat::kSvg;
    return true;
  }
  if (EndsWith(name, ".png")) {
    if (!PngPicturesAvailable()) {
      error = "This build of the tool writes no PNG (it has no cairo); name the picture .svg, which any web "
              "browser shows: " + path + ".";
      return false;
    }
    format = PictureFormat::kPng;
    return true;
  }
  error = "A picture's name must end in .svg or .png, which say its format: " + path + ".";
  return false;
}

Figure::Figure(int width, int height) : marks_(std::make_unique<FigureMarks>()) {
  marks_->width = width;
  marks_->height = height;
  marks_->background = kWhite;
}

Figure::~Figure() = default;

void Figure::Title(const std::string& text, double x, double y, double size) {
  TextMark title = Label(text, x, y, size);
  title.bold = true;
  marks_->marks.push_back(std::move(title));
}

void Figure::Text(const std::string& text, double x, double y, double size) {
  marks_->marks.push_back(Label(text, x, y, size));
}

void Figure::Text(const std::string& text, double x, double y, double size, TextAnchor anchor) {
  marks_->marks.push_back(Label(text, x, y, size, anchor));
}

void Figure::Cells(const Rect& r, int nx, int ny, std::vector<std::optional<Colour>> colours) {
  marks_->marks.push_back(CellsMark{r, nx, ny, std::move(colours)});
}

void Figure::Path(const std::vector<std::array<double, 2>>& points, Colour colour, double width, bool closed) {
  LineMark line;
  line.points = points;
  line.colour = colour;
  line.width = width;
  line.closed = closed;
  marks_->marks.push_back(std::move(line));
}

void Figure::Axes(const Rect& r, const Axis& x, const Axis& y) {
  auto& marks = marks_->marks;
  marks.push_back(Frame(r));
  const double xs = x.tickStep > 0 ? x.tickStep : RoundStep(x.hi - x.lo, 6);
  for (const double v : Ticks(x.lo, x.hi, xs)) {
    const double px = Crisp(r.x + (v - x.lo) / (x.hi - x.lo) * r.w);
    marks.push_back(Segment(px, r.y + r.h, px, r.y + r.h + kTickLength));
    marks.push_back(Label(TickLabel(v, xs), px, r.y + r.h + kTickLength + 13, kTickFont, TextAnchor::kMiddle));
  }
  const double ys = y.tickStep > 0 ? y.tickStep : RoundStep(y.hi - y.lo, 6);
  double widestTick = 0;
  for (const double v : Ticks(y.lo, y.hi, ys)) {
    const double py = Crisp(r.y + r.h - (v - y.lo) / (y.hi - y.lo) * r.h);
    marks.push_back(Segment(r.x, py, r.x - kTickLength, py));
    TextMark tick = Label(TickLabel(v, ys), r.x - kTickLength - 3, py + kDigitHalfHeight * kTickFont, kTickFont,
                          TextAnchor::kEnd);
    widestTick = std::max(widestTick, TextWidth(tick.text, tick.size));
    marks.push_back(std::move(tick));
  }
  // No label: a panel that shares the x axis of the one below it.
  if (!x.label.empty()) marks.push_back(Label(x.label, r.x + r.w / 2, r.y + r.h + 38, kAxisFont, TextAnchor::kMiddle));
  // Upright, the label's baseline is its right edge.
  const double clearOfTicks = r.x - kTickLength - 3 - widestTick - kYLabelGap - kTextDescent * kAxisFont;
  TextMark yLabel = Label(y.label, std::min(r.x - kYLabelOffset, clearOfTicks), r.y + r.h / 2, kAxisFont, TextAnchor::kMiddle);
  yLabel.upright = true;
  marks.push_back(std::move(yLabel));
}

void Figure::ColourBar(const Rect& r, const std::function<Colour(double)>& colourOf,
                       const std::vector<std::pair<double, std::string>>& ticks, const std::string& label) {
  auto& marks = marks_->marks;
  const Rect bar{r.x + r.w + 14, r.y, kScaleWidth, r.h};
  CellsMark bands{bar, 1, kScaleSteps, {}};
  for (int i = 0; i < kScaleSteps; ++i) bands.cells.emplace_back(colourOf((i + 0.5) / kScaleSteps));
  marks.push_back(std::move(bands));
  marks.push_back(Frame(bar));
  for (const auto& [t, text] : ticks) {
    const double py = Crisp(bar.y + bar.h - t * bar.h);
    marks.push_back(Segment(bar.x + bar.w, py, bar.x + bar.w + kTickLength, py));
    marks.push_back(Label(text, bar.x + bar.w + kTickLength + 3, py + kDigitHalfHeight * kTickFont, kTickFont));
  }
  TextMark scaleLabel = Label(label, bar.x + bar.w + 58, bar.y + bar.h / 2, kAxisFont, TextAnchor::kMiddle);
  scaleLabel.upright = true;
  marks.push_back(std::move(scaleLabel));
}

void Figure::ColourScale(const Rect& r, double lo, double hi, bool logScale, const std::string& label) {
  std::vector<std::pair<double, std::string>> ticks;
  if (logScale) {
    const double a = std::log10(lo), b = std::log10(hi);
    for (const double e : Ticks(a, b, 1)) ticks.emplace_back((e - a) / (b - a), fmt::format("{:g}", std::pow(10.0, e)));
  } else {
    const double s = RoundStep(hi - lo, 5);
    for (const double v : Ticks(lo, hi, s)) ticks.emplace_back((v - lo) / (hi - lo), TickLabel(v, s));
  }
  ColourBar(r, ScaleColour, ticks, label);
}

void Figure::Heatmap(const Rect& r, const Axis& x, const Axis& y, const Grid& grid, double lo, double hi, bool logScale,
                     const std::string& scaleLabel) {
  // A scale narrower than rounding (every value the same) gets some width.
  if (!(hi - lo > 1e-9 * std::max({1.0, std::fabs(lo), std::fabs(hi)}))) {
    lo -= 0.5;
    hi = lo + 1;
  }
  // Empty cells of a logarithmic scale stay white: the map's ground.
  marks_->marks.push_back(FillMark{r, kWhite});
  CellsMark cells{r, grid.nx, grid.ny, {}};
  cells.cells.reserve(grid.values.size());
  for (int iy = 0; iy < grid.ny; ++iy) {
    for (int ix = 0; ix < grid.nx; ++ix) {
      const double v = grid.at(ix, iy);
      if (std::isnan(v)) {
        cells.cells.emplace_back(kMissingColour);
        continue;
      }
      double t;
      if (logScale) t = v <= 0 ? -1 : (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
      else t = (v - lo) / (hi - lo);
      if (t < 0 && logScale) cells.cells.emplace_back(std::nullopt);
      else cells.cells.emplace_back(ScaleColour(t));
    }
  }
  marks_->marks.push_back(std::move(cells));
  Axes(r, x, y);
  ColourScale(r, lo, hi, logScale, scaleLabel);
}

void Figure::Lines(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves) {
  auto& marks = marks_->marks;
  // Light grid lines under the curves, at the ticks.
  const double ys = y.tickStep > 0 ? y.tickStep : RoundStep(y.hi - y.lo, 6);
  for (const double v : Ticks(y.lo, y.hi, ys)) {
    const double py = Crisp(r.y + r.h - (v - y.lo) / (y.hi - y.lo) * r.h);
    marks.push_back(Segment(r.x, py, r.x + r.w, py, kGridLine));
  }
  for (const Curve& c : curves) Polyline(r, x, y, c, c.dashed ? 2 : 3);
  Axes(r, x, y);
  Legend(r, x, y, curves);
}

void Figure::CurvesOver(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves) {
  for (const Curve& c : curves) Polyline(r, x, y, c, c.dashed ? 2 : 3);
  Legend(r, x, y, curves);
}

namespace {

// Whether the segment from a to b passes through the rectangle: an end
// inside it, or a crossing of one of its sides (Liang-Barsky clipping).
bool SegmentMeetsRect(double ax, double ay, double bx, double by, const Rect& box) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - box.x, box.x + box.w - ax, ay - box.y, box.y + box.h - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;  // parallel to this side and outside it
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// How many pieces of the curves pass through `box`, in the pixels of the
// panel `r` with axes x and y.
int CurvePiecesIn(const Rect& box, const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves) {
  int pieces = 0;
  for (const Curve& c : curves) {
    for (std::size_t i = 0; i + 1 < c.x.size() && i + 1 < c.y.size(); ++i) {
      if (!(std::isfinite(c.x[i]) && std::isfinite(c.y[i]) && std::isfinite(c.x[i + 1]) && std::isfinite(c.y[i + 1]))) {
        continue;  // a break in the curve
      }
      const double ax = r.x + (c.x[i] - x.lo) / (x.hi - x.lo) * r.w, ay = r.y + r.h - (c.y[i] - y.lo) / (y.hi - y.lo) * r.h;
      const double bx = r.x + (c.x[i + 1] - x.lo) / (x.hi - x.lo) * r.w,
                   by = r.y + r.h - (c.y[i + 1] - y.lo) / (y.hi - y.lo) * r.h;
      pieces += SegmentMeetsRect(ax, ay, bx, by, box) ? 1 : 0;
    }
    // A curve of one point is a dot.
    if (c.x.size() == 1 && c.y.size() == 1 && std::isfinite(c.x[0]) && std::isfinite(c.y[0])) {
      const double px = r.x + (c.x[0] - x.lo) / (x.hi - x.lo) * r.w, py = r.y + r.h - (c.y[0] - y.lo) / (y.hi - y.lo) * r.h;
      pieces += SegmentMeetsRect(px, py, px, py, box) ? 1 : 0;
    }
  }
  return pieces;
}

}  // namespace

void Figure::Legend(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves) {
  // In a corner of the panel that no curve passes through (the lower right
  // first, then the upper right, lower left and upper left; the one crossed
  // least when every corner is), as wide as its longest label, on white so
  // that the words stay readable; curves without a label have no entry.
  std::vector<const Curve*> entries;
  double widest = 0;
  for (const Curve& c : curves) {
    if (c.label.empty()) continue;
    entries.push_back(&c);
    widest = std::max(widest, TextWidth(c.label, kLegendFont));
  }
  if (entries.empty()) return;
  auto& marks = marks_->marks;
  const double rows = static_cast<double>(entries.size());
  const double boxWidth = widest + kLegendSampleGap + kLegendSample + 8, boxHeight = kLegendRow * rows;
  const double rightX = r.x + r.w - kLegendInset + 4 - boxWidth, leftX = r.x + kLegendInset;
  const double bottomY = r.y + r.h - kLegendInset - boxHeight, topY = r.y + kLegendInset;
  const Rect corners[] = {{rightX, bottomY, boxWidth, boxHeight}, {rightX, topY, boxWidth, boxHeight},
                          {leftX, bottomY, boxWidth, boxHeight}, {leftX, topY, boxWidth, boxHeight}};
  Rect box = corners[0];
  int fewest = std::numeric_limits<int>::max();
  for (const Rect& corner : corners) {
    const int crossed = CurvePiecesIn(corner, r, x, y, curves);
    if (crossed < fewest) {
      fewest = crossed;
      box = corner;
    }
    if (crossed == 0) break;
  }
  const double left = box.x + 4, top = box.y;
  marks.push_back(FillMark{box, kWhite});
  double ly = top + kLegendRow * 0.7;
  for (const Curve* c : entries) {
    LineMark sample = Segment(left, ly - 4, left + kLegendSample, ly - 4, c->colour, c->dashed ? 2 : 3);
    sample.dashed = c->dashed;
    marks.push_back(std::move(sample));
    marks.push_back(Label(c->label, left + kLegendSample + kLegendSampleGap, ly, kLegendFont));
    ly += kLegendRow;
  }
}

void Figure::Band(const Rect& r, const Axis& y, double lo, double hi, Colour colour) {
  const double top = std::clamp(r.y + r.h - (hi - y.lo) / (y.hi - y.lo) * r.h, r.y, r.y + r.h);
  const double bottom = std::clamp(r.y + r.h - (lo - y.lo) / (y.hi - y.lo) * r.h, r.y, r.y + r.h);
  // A band that misses the frame, or a range that is no number, draws nothing.
  if (!(bottom > top)) return;
  marks_->marks.push_back(FillMark{Rect{r.x, top, r.w, bottom - top}, colour});
}

void Figure::Polyline(const Rect& r, const Axis& x, const Axis& y, const Curve& curve, double width) {
  LineMark line;
  line.colour = curve.colour;
  line.width = width;
  line.dashed = curve.dashed;
  line.clip = r;
  // A point that is not a number ends one stretch of the curve: where values
  // are missing the curve is broken, not bridged by a straight line.
  auto endStretch = [&] {
    if (!line.points.empty()) marks_->marks.push_back(line);
    line.points.clear();
  };
  for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
    if (!std::isfinite(curve.x[i]) || !std::isfinite(curve.y[i])) {
      endStretch();
      continue;
    }
    line.points.push_back({r.x + (curve.x[i] - x.lo) / (x.hi - x.lo) * r.w, r.y + r.h - (curve.y[i] - y.lo) / (y.hi - y.lo) * r.h});
  }
  endStretch();
}

void Figure::Marker(const Rect& r, const Axis& x, const Axis& y, double vx, double vy, Colour colour) {
  const double px = r.x + (vx - x.lo) / (x.hi - x.lo) * r.w, py = r.y + r.h - (vy - y.lo) / (y.hi - y.lo) * r.h;
  // Written this way round, a point that is no number is left out too.
  if (!(px >= r.x && px <= r.x + r.w && py >= r.y && py <= r.y + r.h)) return;
  marks_->marks.push_back(FillMark{Rect{px - kMarkerSize / 2, py - kMarkerSize / 2, kMarkerSize, kMarkerSize}, colour});
}

bool Figure::Save(const std::string& path, std::string& error) const {
  PictureFormat format;
  if (!PictureFormatOf(path, format, error)) return false;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    error = "The picture can't be written to " + path + ".";
    return false;
  }
  const bool written = Write(out, path, error);
  if (std::fclose(out) != 0 && written) {
    error = "The picture could not all be written to " + path + ".";
    return false;
  }
  return written;
}

bool Figure::Write(std::FILE* out, const std::string& name, std::string& error) const {
  PictureFormat format;
  if (!PictureFormatOf(name, format, error)) return false;
  return format == PictureFormat::kSvg ? WriteSvgPicture(*marks_, out, error) : WritePngPicture(*marks_, out, error);
}

}  // namespace tqln::tool
