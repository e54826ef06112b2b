#include "tools/tqln7316/figures/TextBox.h"

#include <cstdint>

namespace tqln::tool {
namespace {

// Advance widths of DejaVu Sans, in thousandths of the font size, for the
// characters from ' ' to '~', book and bold.
constexpr int kFirstAscii = 32, kAsciiCount = 95;
constexpr short kBookWidths[kAsciiCount] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,   //
    636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,   //
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  //
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,   //
    500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,   //
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
constexpr short kBoldWidths[kAsciiCount] = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365,  //
    696, 696, 696, 696, 696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580,   //
    1000, 774, 762, 734, 830, 683, 683, 821, 837, 372, 372, 775, 637, 995, 837, 850,  //
    733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457, 365, 457, 838, 500,  //
    500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,  //
    716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};

// The letters beyond ASCII that the labels use; any other is taken as wide
// as the widest of these, so that its room is never short.
struct WideLetter {
  std::uint32_t code;
  short book, bold;
};
constexpr WideLetter kOtherWidths[] = {
    {0x00B0, 500, 500},  {0x00B1, 838, 838}, {0x00B2, 401, 438},  {0x00B7, 318, 380}, {0x00D7, 838, 838},
    {0x00E9, 615, 678},  {0x00B5, 636, 736}, {0x03B2, 638, 716},  {0x03B8, 612, 687}, {0x03C6, 660, 782},
    {0x2013, 500, 500},  {0x2014, 1000, 1000}, {0x2026, 1000, 1000}, {0x2212, 838, 838}, {0x2264, 838, 838},
    {0x2265, 838, 838}};
constexpr short kUnknownWidth = 1000;

// The code point at `i` and how many bytes it takes; a byte that starts no
// well-formed sequence counts as one character (the SVG writes it as '?').
std::uint32_t NextCode(const std::string& s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  bool formed = length > 0 && i + length <= s.size();
  for (std::size_t k = 1; formed && k < length; ++k) formed = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
  if (!formed || length == 1) {
    ++i;
    return formed && lead >= 0x20 ? lead : '?';
  }
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return code;
}

int Width(std::uint32_t code, bool bold) {
  if (code >= kFirstAscii && code < kFirstAscii + kAsciiCount) {
    return (bold ? kBoldWidths : kBookWidths)[code - kFirstAscii];
  }
  for (const WideLetter& w : kOtherWidths) {
    if (w.code == code) return bold ? w.bold : w.book;
  }
  return kUnknownWidth;
}

}  // namespace

double TextWidth(const std::string& text, double size, bool bold) {
  int thousandths = 0;
  for (std::size_t i = 0; i < text.size();) thousandths += Width(NextCode(text, i), bold);
  return thousandths * size / 1000;
}

Rect TextBox(const TextMark& t) {
  const double length = TextWidth(t.text, t.size, t.bold);
  // Where along its line the text starts, from its anchor.
  const double before = t.anchor == TextAnchor::kStart ? 0 : t.anchor == TextAnchor::kMiddle ? length / 2 : length;
  if (t.upright) return Rect{t.x - kTextAscent * t.size, t.y - (length - before), (kTextAscent + kTextDescent) * t.size, length};
  return Rect{t.x - before, t.y - kTextAscent * t.size, length, (kTextAscent + kTextDescent) * t.size};
}

}  // namespace tqln::tool
