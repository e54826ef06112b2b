// Figures as PNG, drawn with cairo from the same marks as the SVG.
#include <cairo.h>

#include <cmath>

#include "scatter/Angles.h"
#include "tools/tqln7316/figures/FigureMarks.h"

namespace tqln::tool {
namespace {

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Visited once per mark by WritePngPicture; std::visit needs an overload for every type in Mark,
// so a new kind of mark won't compile until it is handled here. The context is borrowed: the
// caller creates and destroys it.
class CairoPainter {
 public:
  explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

  void operator()(const TextMark& t) {
    cairo_select_font_face(cr_, kFigureFont, CAIRO_FONT_SLANT_NORMAL,
                           t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, t.size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, t.text.c_str(), &ext);
    // The distance from the text's start back to its anchor, along the baseline: a label 40 pixels
    // long starts 20 before the anchor when centred, 40 before it when right-aligned.
    const double shift = t.anchor == TextAnchor::kMiddle ? ext.x_advance / 2
                         : t.anchor == TextAnchor::kEnd  ? ext.x_advance
                                                         : 0;
    SetColour(cr_, t.colour);
    cairo_save(cr_);
    // Moving the origin to the anchor before turning makes the text rotate about that point, and
    // the shift then follows the baseline in either direction. With y pointing down, a negative
    // angle turns anticlockwise.
    cairo_translate(cr_, t.x, t.y);
    if (t.upright) cairo_rotate(cr_, -kPi / 2);
    cairo_move_to(cr_, -shift, 0);
    cairo_show_text(cr_, t.text.c_str());
    cairo_restore(cr_);
  }

  void operator()(const LineMark& l) {
    if (l.points.empty()) return;
    // The save and restore keep the clip, line width and dashes from reaching later marks.
    cairo_save(cr_);
    if (l.clip) {
      cairo_rectangle(cr_, l.clip->x, l.clip->y, l.clip->w, l.clip->h);
      cairo_clip(cr_);
    }
    SetColour(cr_, l.colour);
    cairo_set_line_width(cr_, l.width);
    const double dash[] = {kDashOn, kDashOff};
    // A count of 0 dashes gives a solid line.
    cairo_set_dash(cr_, dash, l.dashed ? 2 : 0, 0);
    cairo_move_to(cr_, l.points[0][0], l.points[0][1]);
    for (std::size_t i = 1; i < l.points.size(); ++i) cairo_line_to(cr_, l.points[i][0], l.points[i][1]);
    if (l.closed) cairo_close_path(cr_);
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  void operator()(const FillMark& f) {
    SetColour(cr_, f.colour);
    cairo_rectangle(cr_, f.r.x, f.r.y, f.r.w, f.r.h);
    cairo_fill(cr_);
  }

  // Each cell covers whole pixels, from its edges rounded to the pixel grid:
  // neighbours meet without the seams that antialiased edges leave, as the
  // SVG's sharp edges do.
  void operator()(const CellsMark& c) {
    if (c.nx <= 0 || c.ny <= 0) return;
    auto edgeX = [&](int ix) { return std::round(c.r.x + c.r.w * ix / c.nx); };
    // Row 0 is at the bottom while y grows downward: with r.y 10, height 100 and 4 rows, row 0
    // runs from 110 up to 85.
    auto edgeY = [&](int iy) { return std::round(c.r.y + c.r.h - c.r.h * iy / c.ny); };
    cairo_save(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    for (int iy = 0; iy < c.ny; ++iy) {
      for (int ix = 0; ix < c.nx; ++ix) {
        const auto& cell = c.cells[static_cast<std::size_t>(iy) * c.nx + ix];
        if (!cell) continue;
        SetColour(cr_, *cell);
        const double left = edgeX(ix), top = edgeY(iy + 1);
        cairo_rectangle(cr_, left, top, edgeX(ix + 1) - left, edgeY(iy) - top);
        cairo_fill(cr_);
      }
    }
    cairo_restore(cr_);
  }

 private:
  cairo_t* cr_;
};

}  // namespace

bool PngPicturesAvailable() { return true; }

bool WritePngPicture(const FigureMarks& figure, std::FILE* out, std::string& error) {
  // On failure cairo returns a surface in an error state, not null; drawing on it does nothing and
  // the PNG write below reports the status.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, figure.width, figure.height);
  cairo_t* cr = cairo_create(surface);
  SetColour(cr, figure.background);
  cairo_paint(cr);
  CairoPainter painter(cr);
  // Later marks cover earlier ones, so the order of the list matters.
  for (const Mark& mark : figure.marks) std::visit(painter, mark);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Without captures the lambda converts to cairo's C callback, so the file travels as the
  // closure. A short write becomes an error status; closing the file is left to the caller.
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                    : CAIRO_STATUS_WRITE_ERROR;
  };
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("the picture could not be written: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace tqln::tool
