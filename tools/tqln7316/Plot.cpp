/*
 * Draws charts on a cairo image in pixel coordinates. Since y grows downward there, data values
 * are measured up from the bottom edge of the plot rectangle. Heatmap and Lines paint the contents
 * first and call Axes afterwards, so that the frame lies on top. All methods share one cairo
 * context whose colour, line width, dash and font stay set between calls, so a method must set
 * what it needs and undo what others don't expect. Save and Write encode whatever has been drawn
 * so far as PNG.
 */
#include "tools/tqln7316/Plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {
namespace {

constexpr char kFont[] = "DejaVu Sans";
constexpr double kTickLength = 5;
constexpr double kScaleWidth = 16;  // width of the colour bar
constexpr Colour kMissingColour = {0.85, 0.85, 0.85};

// Stops of the colour scale (close to matplotlib's viridis).
constexpr Colour kStops[] = {{0.267, 0.005, 0.329}, {0.283, 0.141, 0.458}, {0.254, 0.265, 0.530},
                             {0.207, 0.372, 0.553}, {0.164, 0.471, 0.558}, {0.128, 0.567, 0.551},
                             {0.135, 0.659, 0.518}, {0.267, 0.749, 0.441}, {0.478, 0.821, 0.318},
                             {0.741, 0.873, 0.150}, {0.993, 0.906, 0.144}};

// Tick spacing of 1, 2 or 5 times a power of ten, about `count` ticks.
double NiceStep(double range, int count) {
  // A range of 40 with a count of 6 gives 6.67, which is 6.67 times 10^0 and so becomes a step of
  // 5, or nine ticks from 0 to 40. A range of 0 ends as a step of 0, for which Ticks returns
  // nothing.
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

// The multiples of `step` from lo to hi, counted in whole steps: adding the
// step to a value can leave it unchanged when the range is tiny beside the
// values, and a loop on the sum would never end. At most kMaxTicks.
std::vector<double> Ticks(double lo, double hi, double step) {
  constexpr long long kMaxTicks = 100;
  std::vector<double> ticks;
  // Written as a negation so that a NaN step is refused as well.
  if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step)) return ticks;
  // The slack of a billionth of a step keeps a tick that lies on the end of the range. If lo /
  // step came out as 3.0000000000000004, ceil alone would start at 4 and lose the tick at lo.
  const double first = std::ceil(lo / step - 1e-9);
  for (long long i = 0; i < kMaxTicks; ++i) {
    const double v = (first + static_cast<double>(i)) * step;
    if (v > hi + step * 1e-9) break;
    ticks.push_back(v);
  }
  return ticks;
}

std::string TickLabel(double v, double step) {
  // A value this close to 0 is rounding residue, and a negative one would be labelled as minus
  // zero.
  if (std::fabs(v) < step * 1e-6) v = 0;
  // As many decimals as the step needs: 0.05 has a logarithm of -1.3, whose floor of -2 gives two
  // decimals, while a step of 20 gives none. The 1e-9 stops a logarithm that lands a hair below a
  // whole number from adding a digit.
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  return fmt::format("{:.{}f}", v, decimals);
}

}  // namespace

// Blends the two stops around t: with 11 stops, 0.37 becomes 3.7, which is 70% of the way from
// stop 3 to stop 4. Values outside 0 to 1 take the end colours. NaN has no place on the scale and
// must be sorted out by the caller, as Heatmap does.
Colour ScaleColour(double t) {
  constexpr int kLast = static_cast<int>(sizeof kStops / sizeof kStops[0]) - 1;
  t = std::clamp(t, 0.0, 1.0) * kLast;
  // At t = 1 the index would be the last stop, which has no successor; capping it makes f equal to
  // 1 and gives exactly the last colour.
  const int i = std::min(static_cast<int>(t), kLast - 1);
  const double f = t - i;
  const Colour a = kStops[i], b = kStops[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

struct Figure::Impl {
  cairo_surface_t* surface;
  cairo_t* cr;
};

Figure::Figure(int width, int height) : impl_(new Impl) {
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  impl_->cr = cairo_create(impl_->surface);
  // A new image surface starts out black, so the background is painted white before anything else.
  cairo_set_source_rgb(impl_->cr, 1, 1, 1);
  cairo_paint(impl_->cr);
  cairo_select_font_face(impl_->cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

Figure::~Figure() {
  // The context holds its own reference to the surface, so both have to be released before the
  // pixels are freed.
  cairo_destroy(impl_->cr);
  cairo_surface_destroy(impl_->surface);
  delete impl_;
}

void Figure::Title(const std::string& text, double x, double y, double size) {
  cairo_t* cr = impl_->cr;
  // The font face stays set on the shared context, so the normal weight is put back after the
  // title; the axis labels rely on it.
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  Text(text, x, y, size);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

void Figure::Text(const std::string& text, double x, double y, double size) {
  cairo_t* cr = impl_->cr;
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

void Figure::Axes(const Rect& r, const Axis& x, const Axis& y) {
  cairo_t* cr = impl_->cr;
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, 1);
  // The half pixel centres the one-pixel line on a pixel, so it is drawn sharp and not smeared
  // over two.
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w, r.h);
  cairo_stroke(cr);
  cairo_set_font_size(cr, 11);
  cairo_text_extents_t ext;
  const double xs = x.tickStep > 0 ? x.tickStep : NiceStep(x.hi - x.lo, 6);
  for (const double v : Ticks(x.lo, x.hi, xs)) {
    // The axis must have hi above lo. On an axis from 0 to 40 that is 400 pixels wide, the value
    // 10 lands 100 pixels from the left edge.
    const double px = r.x + (v - x.lo) / (x.hi - x.lo) * r.w;
    cairo_move_to(cr, px, r.y + r.h);
    cairo_line_to(cr, px, r.y + r.h + kTickLength);
    cairo_stroke(cr);
    const std::string label = TickLabel(v, xs);
    cairo_text_extents(cr, label.c_str(), &ext);
    // The bearing is the distance from the pen to where the ink starts; taking it off centres the
    // visible digits under the tick.
    cairo_move_to(cr, px - ext.width / 2 - ext.x_bearing, r.y + r.h + kTickLength + 13);
    cairo_show_text(cr, label.c_str());
  }
  const double ys = y.tickStep > 0 ? y.tickStep : NiceStep(y.hi - y.lo, 6);
  for (const double v : Ticks(y.lo, y.hi, ys)) {
    const double py = r.y + r.h - (v - y.lo) / (y.hi - y.lo) * r.h;
    cairo_move_to(cr, r.x, py);
    cairo_line_to(cr, r.x - kTickLength, py);
    cairo_stroke(cr);
    const std::string label = TickLabel(v, ys);
    cairo_text_extents(cr, label.c_str(), &ext);
    cairo_move_to(cr, r.x - kTickLength - 3 - ext.width - ext.x_bearing, py + ext.height / 2);
    cairo_show_text(cr, label.c_str());
  }
  cairo_set_font_size(cr, 13);
  cairo_text_extents(cr, x.label.c_str(), &ext);
  cairo_move_to(cr, r.x + r.w / 2 - ext.width / 2, r.y + r.h + 38);
  cairo_show_text(cr, x.label.c_str());
  cairo_text_extents(cr, y.label.c_str(), &ext);
  cairo_save(cr);
  // The start point is set before the rotation, so it is in ordinary pixels. The text then runs
  // upward, which is why it starts half its width below the middle.
  cairo_move_to(cr, r.x - 48, r.y + r.h / 2 + ext.width / 2);
  cairo_rotate(cr, -kPi / 2);
  cairo_show_text(cr, y.label.c_str());
  cairo_restore(cr);
}

void Figure::ColourScale(const Rect& r, double lo, double hi, bool logScale, const std::string& label) {
  cairo_t* cr = impl_->cr;
  // The bar lies to the right of r, not inside it. Its label sits 14 + 16 + 58 = 88 pixels beyond
  // the edge, so the caller must leave that room.
  const Rect bar{r.x + r.w + 14, r.y, kScaleWidth, r.h};
  constexpr int kSteps = 200;
  for (int i = 0; i < kSteps; ++i) {
    const Colour c = ScaleColour((i + 0.5) / kSteps);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    // The bands are stacked from the bottom up, and the extra half pixel reaches down over the
    // band before, hiding the seam.
    cairo_rectangle(cr, bar.x, bar.y + bar.h - (i + 1) * bar.h / kSteps, bar.w, bar.h / kSteps + 0.5);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, bar.x + 0.5, bar.y + 0.5, bar.w, bar.h);
  cairo_stroke(cr);
  cairo_set_font_size(cr, 11);
  auto tick = [&](double t, const std::string& text) {
    const double py = bar.y + bar.h - t * bar.h;
    cairo_move_to(cr, bar.x + bar.w, py);
    cairo_line_to(cr, bar.x + bar.w + kTickLength, py);
    cairo_stroke(cr);
    cairo_move_to(cr, bar.x + bar.w + kTickLength + 3, py + 4);
    cairo_show_text(cr, text.c_str());
  };
  if (logScale) {
    // A logarithmic scale needs lo above 0. Ticks stand at whole powers of ten: from 0.01 to 10
    // the exponents run from -2 to 1, and 0.1 sits a third of the way up.
    const double a = std::log10(lo), b = std::log10(hi);
    for (const double e : Ticks(a, b, 1)) tick((e - a) / (b - a), fmt::format("{:g}", std::pow(10.0, e)));
  } else {
    const double s = NiceStep(hi - lo, 5);
    for (const double v : Ticks(lo, hi, s)) tick((v - lo) / (hi - lo), TickLabel(v, s));
  }
  cairo_text_extents_t ext;
  cairo_set_font_size(cr, 13);
  cairo_text_extents(cr, label.c_str(), &ext);
  cairo_save(cr);
  cairo_move_to(cr, bar.x + bar.w + 58, bar.y + bar.h / 2 + ext.width / 2);
  cairo_rotate(cr, -kPi / 2);
  cairo_show_text(cr, label.c_str());
  cairo_restore(cr);
}

void Figure::Heatmap(const Rect& r, const Axis& x, const Axis& y, const Grid& grid, double lo, double hi, bool logScale,
                     const std::string& scaleLabel) {
  cairo_t* cr = impl_->cr;
  // A scale narrower than rounding (every value the same) gets some width.
  if (!(hi - lo > 1e-9 * std::max({1.0, std::fabs(lo), std::fabs(hi)}))) {
    // If all values are 7, the scale becomes 6.5 to 7.5. Without this the linear scale would
    // divide by zero. A hi below lo ends up here too.
    lo -= 0.5;
    hi = lo + 1;
  }
  const double cw = r.w / grid.nx, ch = r.h / grid.ny;
  // Row 0 is drawn at the bottom, so iy grows in the direction of the y axis.
  for (int iy = 0; iy < grid.ny; ++iy) {
    for (int ix = 0; ix < grid.nx; ++ix) {
      const double v = grid.at(ix, iy);
      Colour c = kMissingColour;
      // NaN marks a cell without a value, which keeps the grey of kMissingColour.
      if (!std::isnan(v)) {
        double t;
        // Values of 0 or less have no logarithm and get -1, which counts as below the scale. From
        // 0.01 to 1, a value of 0.1 gives 0.5. Positive values under lo also come out negative
        // here and stay white, whereas a linear scale gives them its lowest colour.
        if (logScale) t = v <= 0 ? -1 : (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
        else t = (v - lo) / (hi - lo);
        // Empty cells of a logarithmic scale stay white.
        c = t < 0 && logScale ? Colour{1, 1, 1} : ScaleColour(t);
      }
      cairo_set_source_rgb(cr, c.r, c.g, c.b);
      // A hair of overlap hides the seams between cells.
      cairo_rectangle(cr, r.x + ix * cw, r.y + r.h - (iy + 1) * ch, cw + 0.6, ch + 0.6);
      cairo_fill(cr);
    }
  }
  Axes(r, x, y);
  ColourScale(r, lo, hi, logScale, scaleLabel);
}

void Figure::Lines(const Rect& r, const Axis& x, const Axis& y, const std::vector<Curve>& curves) {
  cairo_t* cr = impl_->cr;
  // Light grid lines under the curves.
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_set_line_width(cr, 1);
  const double ys = NiceStep(y.hi - y.lo, 6);
  for (const double v : Ticks(y.lo, y.hi, ys)) {
    const double py = r.y + r.h - (v - y.lo) / (y.hi - y.lo) * r.h;
    cairo_move_to(cr, r.x, py);
    cairo_line_to(cr, r.x + r.w, py);
    cairo_stroke(cr);
  }
  // Clipping cuts curves that leave the axis range at the frame. It has to be lifted before Axes
  // runs, because ticks and labels lie outside the rectangle.
  cairo_save(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  for (const Curve& c : curves) {
    cairo_set_source_rgb(cr, c.colour.r, c.colour.g, c.colour.b);
    cairo_set_line_width(cr, c.dashed ? 2 : 3);
    const double dash[] = {7, 5};
    // A dash count of 0 means a solid line, which also cancels the pattern of a dashed curve drawn
    // before.
    cairo_set_dash(cr, dash, c.dashed ? 2 : 0, 0);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      const double px = r.x + (c.x[i] - x.lo) / (x.hi - x.lo) * r.w;
      const double py = r.y + r.h - (c.y[i] - y.lo) / (y.hi - y.lo) * r.h;
      if (i == 0) cairo_move_to(cr, px, py); else cairo_line_to(cr, px, py);
    }
    cairo_stroke(cr);
  }
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_restore(cr);
  Axes(r, x, y);
  // Legend in the lower right corner.
  if (curves.empty()) return;
  // The last entry sits 16 pixels above the bottom and the others 20 pixels apart, so with three
  // curves the first is 56 pixels up. The return above keeps size() - 1 from wrapping round when
  // there are no curves.
  double ly = r.y + r.h - 16 - 20.0 * static_cast<double>(curves.size() - 1);
  for (const Curve& c : curves) {
    cairo_set_source_rgb(cr, c.colour.r, c.colour.g, c.colour.b);
    cairo_set_line_width(cr, c.dashed ? 2 : 3);
    const double dash[] = {7, 5};
    cairo_set_dash(cr, dash, c.dashed ? 2 : 0, 0);
    cairo_move_to(cr, r.x + r.w - 190, ly - 4);
    cairo_line_to(cr, r.x + r.w - 160, ly - 4);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Text changes the colour on the context, so the loop sets the curve's colour afresh for the
    // next entry.
    Text(c.label, r.x + r.w - 152, ly, 12);
    ly += 20;
  }
}

bool Figure::Save(const std::string& path, std::string& error) {
  // Finishes any pending drawing before the pixels are read.
  cairo_surface_flush(impl_->surface);
  const cairo_status_t status = cairo_surface_write_to_png(impl_->surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "The picture can't be written to " + path + ": " + cairo_status_to_string(status) + ".";
    return false;
  }
  return true;
}

bool Figure::Write(std::FILE* out, std::string& error) {
  cairo_surface_flush(impl_->surface);
  // The lambda captures nothing, so it converts to the plain function pointer cairo takes; the
  // file travels through the closure argument. A short write is reported as an error, which makes
  // cairo stop. The file stays open for the caller to close.
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                    : CAIRO_STATUS_WRITE_ERROR;
  };
  const cairo_status_t status = cairo_surface_write_to_png_stream(impl_->surface, write, out);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("the picture could not be written: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace tqln::tool
