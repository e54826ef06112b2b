// How much room a label takes, without measuring it in a font engine: the
// figure's font's advance widths are held here, so that the layout comes out
// the same on every platform and can keep every label clear of the frames.
#pragma once

#include <string>

#include "tools/tqln7316/figures/FigureMarks.h"

namespace tqln::tool {

// How far letters reach above the baseline and below it, in units of the
// font size: a little beyond the accents and the descenders.
constexpr double kTextAscent = 0.80, kTextDescent = 0.24;

// The width of `text` in pixels at `size`, in the figure's font (kFigureFont).
double TextWidth(const std::string& text, double size, bool bold = false);

// The rectangle a label covers, from its anchor, reach above the baseline
// and below, turned with it when it reads upward.
Rect TextBox(const TextMark& text);

}  // namespace tqln::tool
