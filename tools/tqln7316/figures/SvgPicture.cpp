// Figures as SVG, written as text on every platform: one element per mark,
// the cells of a heat map as one path per colour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>

#include "tools/tqln7316/figures/FigureMarks.h"
#include <fmt/format.h>

namespace tqln::tool {
namespace {

// Pixels to two decimals, without trailing zeros: small files, and far finer
// than any screen.
std::string Num(double v) {
  std::string text = fmt::format("{:.2f}", v);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::uint32_t Rgb(const Colour& c) {
  auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

std::string Hex(std::uint32_t rgb) { return fmt::format("#{:06x}", rgb); }

// Bytes of a well-formed UTF-8 sequence starting at `i`, or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return 0;
  }
  return length;
}

// Text as XML character data. Labels can hold what the user typed (a folder
// name, say), in any code page: bytes that are not UTF-8, and control
// characters, which XML forbids, become '?' so that the file always parses.
std::string Escaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const std::size_t length = Utf8Length(s, i);
    if (length == 0 || (length == 1 && static_cast<unsigned char>(c) < 0x20)) {
      out += '?';
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(s, i, length);
    }
    i += length;
  }
  return out;
}

const char* AnchorName(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::kStart: return "start";
    case TextAnchor::kMiddle: return "middle";
    case TextAnchor::kEnd: return "end";
  }
  return "start";
}

class SvgWriter {
 public:
  explicit SvgWriter(std::ostream& out) : out_(out) {}

  void operator()(const TextMark& t) {
    out_ << "<text x=\"" << Num(t.x) << "\" y=\"" << Num(t.y) << "\" font-size=\"" << Num(t.size) << "\"";
    if (t.bold) out_ << " font-weight=\"bold\"";
    if (t.anchor != TextAnchor::kStart) out_ << " text-anchor=\"" << AnchorName(t.anchor) << "\"";
    if (t.upright) out_ << " transform=\"rotate(-90 " << Num(t.x) << ' ' << Num(t.y) << ")\"";
    out_ << " fill=\"" << Hex(Rgb(t.colour)) << "\">" << Escaped(t.text) << "</text>\n";
  }

  void operator()(const LineMark& l) {
    if (l.points.empty()) return;
    std::string clip;
    if (l.clip) clip = ClipId(*l.clip);
    out_ << "<path d=\"";
    for (std::size_t i = 0; i < l.points.size(); ++i) {
      out_ << (i == 0 ? "M" : " L") << Num(l.points[i][0]) << ' ' << Num(l.points[i][1]);
    }
    if (l.closed) out_ << " Z";
    out_ << "\" fill=\"none\" stroke=\"" << Hex(Rgb(l.colour)) << "\" stroke-width=\"" << Num(l.width) << "\"";
    if (l.dashed) out_ << " stroke-dasharray=\"" << Num(kDashOn) << ' ' << Num(kDashOff) << "\"";
    if (!clip.empty()) out_ << " clip-path=\"url(#" << clip << ")\"";
    out_ << "/>\n";
  }

  void operator()(const FillMark& f) {
    out_ << "<rect x=\"" << Num(f.r.x) << "\" y=\"" << Num(f.r.y) << "\" width=\"" << Num(f.r.w) << "\" height=\""
         << Num(f.r.h) << "\" fill=\"" << Hex(Rgb(f.colour)) << "\"/>\n";
  }

  // In a frame of one unit per cell, row 0 at the top, each colour one path
  // of the runs of cells that have it; sharp edges, so that neighbouring
  // cells meet without seams.
  void operator()(const CellsMark& c) {
    if (c.nx <= 0 || c.ny <= 0) return;
    std::map<std::uint32_t, std::string> runs;
    for (int iy = 0; iy < c.ny; ++iy) {
      const int row = c.ny - 1 - iy;
      for (int ix = 0; ix < c.nx;) {
        const auto& cell = c.cells[static_cast<std::size_t>(iy) * c.nx + ix];
        if (!cell) {
          ++ix;
          continue;
        }
        const std::uint32_t rgb = Rgb(*cell);
        int end = ix + 1;
        while (end < c.nx) {
          const auto& next = c.cells[static_cast<std::size_t>(iy) * c.nx + end];
          if (!next || Rgb(*next) != rgb) break;
          ++end;
        }
        runs[rgb] += fmt::format("M{} {}h{}v1h-{}z", ix, row, end - ix, end - ix);
        ix = end;
      }
    }
    out_ << "<g transform=\"translate(" << Num(c.r.x) << ' ' << Num(c.r.y) << ") scale("
         << fmt::format("{:.6g} {:.6g}", c.r.w / c.nx, c.r.h / c.ny) << ")\" shape-rendering=\"crispEdges\">\n";
    for (const auto& [rgb, path] : runs) out_ << "<path fill=\"" << Hex(rgb) << "\" d=\"" << path << "\"/>\n";
    out_ << "</g>\n";
  }

 private:
  // One clip path per rectangle, defined where it is first used.
  std::string ClipId(const Rect& r) {
    const std::string key = Num(r.x) + ' ' + Num(r.y) + ' ' + Num(r.w) + ' ' + Num(r.h);
    auto found = clips_.find(key);
    if (found != clips_.end()) return found->second;
    const std::string id = "clip" + std::to_string(clips_.size() + 1);
    clips_.emplace(key, id);
    out_ << "<clipPath id=\"" << id << "\"><rect x=\"" << Num(r.x) << "\" y=\"" << Num(r.y) << "\" width=\""
         << Num(r.w) << "\" height=\"" << Num(r.h) << "\"/></clipPath>\n";
    return id;
  }

  std::ostream& out_;
  std::map<std::string, std::string> clips_;
};

}  // namespace

std::string SvgPictureText(const FigureMarks& figure) {
  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << figure.width << "\" height=\""
      << figure.height << "\" viewBox=\"0 0 " << figure.width << ' ' << figure.height << "\" font-family=\""
      << kFigureFont << ", Verdana, Arial, sans-serif\">\n"
      << "<rect width=\"" << figure.width << "\" height=\"" << figure.height << "\" fill=\""
      << Hex(Rgb(figure.background)) << "\"/>\n";
  SvgWriter writer(svg);
  for (const Mark& mark : figure.marks) std::visit(writer, mark);
  svg << "</svg>\n";
  return svg.str();
}

bool WriteSvgPicture(const FigureMarks& figure, std::FILE* out, std::string& error) {
  // The stream is binary, so the file has the same bytes on every platform.
  const std::string text = SvgPictureText(figure);
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    error = "the picture could not be written";
    return false;
  }
  return true;
}

}  // namespace tqln::tool
