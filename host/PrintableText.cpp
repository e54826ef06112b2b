/*
 * Copies the text in one pass, swapping control characters for visible escapes.
 */
#include "host/PrintableText.h"

#include <fmt/format.h>

namespace tqln::host {
namespace {

constexpr unsigned char kFirstPrintable = 0x20, kDelete = 0x7f;
// C1 controls in UTF-8: 0xC2 followed by 0x80 to 0x9F.
constexpr unsigned char kC1Lead = 0xc2, kC1First = 0x80, kC1Last = 0x9f;

}  // namespace

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be negative, and bytes from 0x80 up would then count as
    // below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < kFirstPrintable || c == kDelete) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == kC1Lead && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= kC1First &&
               static_cast<unsigned char>(text[i + 1]) <= kC1Last) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tqln::host
