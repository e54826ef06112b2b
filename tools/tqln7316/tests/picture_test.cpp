// Pictures: one layout, written as SVG text or as PNG pixels. The SVG must
// parse whatever the labels hold, its cells must land where the grid puts
// them in the colours of the scale, and the suffix of a name picks the
// format before any work is done.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <variant>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/tqln7316/figures/FigureMarks.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/tests/RunTool.h"

namespace tqln::tool::test {
namespace {

using tqln::test::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty when every element is closed in order, every '&' starts an entity
// and no '<' or '>' stands in text; else what is wrong.
std::string XmlProblem(const std::string& xml) {
  std::vector<std::string> open;
  std::size_t i = 0;
  while (i < xml.size()) {
    if (xml[i] == '&') {
      if (!std::regex_search(xml.begin() + static_cast<long>(i), xml.end(), std::regex("^&(amp|lt|gt|quot);"))) {
        return "a bare & at byte " + std::to_string(i);
      }
      ++i;
      continue;
    }
    if (xml[i] == '>') return "a bare > at byte " + std::to_string(i);
    if (xml[i] != '<') {
      ++i;
      continue;
    }
    const std::size_t end = xml.find('>', i);
    if (end == std::string::npos) return "an unclosed tag at byte " + std::to_string(i);
    const std::string tag = xml.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag[0] == '?') continue;  // the declaration
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return "</" + tag.substr(1) + "> closes nothing open";
      open.pop_back();
      continue;
    }
    if (tag.back() == '/') continue;  // empty element
    open.push_back(tag.substr(0, tag.find(' ')));
  }
  return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first group of cells: the heat map's (the colour bar's comes after).
std::string MapCells(const std::string& svg) {
  const auto begin = svg.find("<g "), end = svg.find("</g>");
  return begin == std::string::npos || end == std::string::npos ? "" : svg.substr(begin, end - begin);
}

// The fill of the path whose data holds `run`.
std::string FillOfRun(const std::string& svg, const std::string& run) {
  std::smatch m;
  const std::regex path("<path fill=\"(#[0-9a-f]{6})\" d=\"[^\"]*" + std::regex_replace(run, std::regex("[-]"), "\\-"));
  return std::regex_search(svg, m, path) ? m[1].str() : "";
}

TEST(Picture, SvgCellsLieWhereTheGridPutsThemInTheScaleColours) {
  // Row 0 is the bottom row: [0, 0, 1]; row 1: [NaN, 0.5, 0.5]. In the SVG
  // the top row comes first, and equal neighbours make one run.
  Grid grid;
  grid.nx = 3;
  grid.ny = 2;
  grid.values = {0, 0, 1, NAN, 0.5, 0.5};
  Figure figure(400, 300);
  figure.Heatmap(Rect{50, 20, 300, 200}, Axis{0, 3, "x"}, Axis{0, 2, "y"}, grid, 0, 1, false, "value");
  TempDir dir;
  const std::string path = (dir.path() / "cells.svg").string();
  std::string error;
  ASSERT_TRUE(figure.Save(path, error)) << error;
  const std::string svg = Slurp(path);
  EXPECT_EQ(XmlProblem(svg), "");
  EXPECT_NE(svg.find("translate(50 20) scale(100 100)"), std::string::npos) << svg;
  // The ends and the middle of the scale (viridis), and the grey of NaN, to
  // 8 bits: (0.267, 0.005, 0.329), (0.993, 0.906, 0.144), (0.128, 0.567,
  // 0.551), 0.85.
  const std::string cells = MapCells(svg);
  EXPECT_EQ(FillOfRun(cells, "M0 1h2v1h-2z"), "#440154");
  EXPECT_EQ(FillOfRun(cells, "M2 1h1v1h-1z"), "#fde725");
  EXPECT_EQ(FillOfRun(cells, "M1 0h2v1h-2z"), "#21918d");
  EXPECT_EQ(FillOfRun(cells, "M0 0h1v1h-1z"), "#d9d9d9");
  EXPECT_EQ(Occurrences(cells, "<path "), 4);
}

TEST(Picture, EmptyCellsOfALogarithmicScaleAreLeftUnpainted) {
  Grid grid;
  grid.nx = 2;
  grid.ny = 1;
  grid.values = {0, 100};
  Figure figure(300, 200);
  figure.Heatmap(Rect{40, 20, 200, 100}, Axis{0, 2, "x"}, Axis{0, 1, "y"}, grid, 1, 100, true, "count");
  TempDir dir;
  const std::string path = (dir.path() / "log.svg").string();
  std::string error;
  ASSERT_TRUE(figure.Save(path, error)) << error;
  const std::string svg = Slurp(path);
  const std::string cells = MapCells(svg);
  EXPECT_EQ(FillOfRun(cells, "M1 0h1v1h-1z"), "#fde725");
  EXPECT_EQ(cells.find("M0 0h"), std::string::npos) << "the empty cell is painted: " << cells;
  // Decades 1, 10, 100 on the colour bar.
  for (const char* tick : {">1</text>", ">10</text>", ">100</text>"}) EXPECT_NE(svg.find(tick), std::string::npos) << tick;
}

TEST(Picture, SvgParsesWhateverTheLabelsHold) {
  // A folder name with XML's own characters, a byte that is no UTF-8 (a
  // Windows code page's e acute) and a control character.
  Figure figure(200, 100);
  figure.Title("table set C:\\R&D <new> \"a\"", 10, 20);
  figure.Text(std::string("caf\xe9 \x01 end \xc3\xa9"), 10, 40);
  TempDir dir;
  const std::string path = (dir.path() / "labels.svg").string();
  std::string error;
  ASSERT_TRUE(figure.Save(path, error)) << error;
  const std::string svg = Slurp(path);
  EXPECT_EQ(XmlProblem(svg), "") << svg;
  EXPECT_NE(svg.find("table set C:\\R&amp;D &lt;new&gt; &quot;a&quot;</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("caf? ? end \xc3\xa9</text>"), std::string::npos) << svg;
}

TEST(Picture, LinePlotHasItsCurvesAxesAndLegend) {
  Figure figure(600, 400);
  Curve seen{{0, 1, 2}, {0, 0.5, 1}, {0.1, 0.35, 0.75}, "observed", false};
  Curve expected{{0, 2}, {0, 1}, {0.85, 0.3, 0.1}, "expected", true};
  figure.Lines(Rect{80, 40, 400, 300}, Axis{0, 2, "angle"}, Axis{0, 1, "fraction"}, {seen, expected});
  TempDir dir;
  const std::string svg_path = (dir.path() / "lines.svg").string(), png_path = (dir.path() / "lines.PNG").string();
  std::string error;
  ASSERT_TRUE(figure.Save(svg_path, error)) << error;
  const std::string svg = Slurp(svg_path);
  EXPECT_EQ(XmlProblem(svg), "");
  // The curves clipped to the frame: the observed one from (80, 340) over
  // (280, 190) to (480, 40).
  EXPECT_NE(svg.find("<path d=\"M80 340 L280 190 L480 40\" fill=\"none\" stroke=\"#1a59bf\" stroke-width=\"3\" "
                     "clip-path=\"url(#clip1)\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(Occurrences(svg, "<clipPath "), 1);
  EXPECT_EQ(Occurrences(svg, "stroke-dasharray=\"7 5\""), 2);  // the curve and its legend sample
  EXPECT_NE(svg.find(">observed</text>"), std::string::npos);
  EXPECT_NE(svg.find("text-anchor=\"middle\" transform=\"rotate(-90 32 190)\" fill=\"#1a1a1a\">fraction</text>"),
            std::string::npos)
      << svg;
  // The same figure as PNG: its header names the figure's size.
  ASSERT_TRUE(figure.Save(png_path, error)) << error;
  const std::string png = Slurp(png_path);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x58\0\0\x01\x90", 8));  // 600 x 400
}

TEST(Picture, ACurveBreaksWhereAValueIsMissing) {
  // NaN in x or in y ends a stretch; a curve of NaN alone draws nothing
  // (only its legend sample, which has no clip).
  const double nan = std::nan("");
  Figure figure(600, 400);
  Curve broken{{0, 0.5, 1, 1.5, 2}, {0, 0.5, nan, 0.5, 1}, {0.1, 0.35, 0.75}, "broken", false};
  Curve twice{{0, nan, 0.5, 1}, {1, 0, 0.5, 0}, {0.85, 0.3, 0.1}, "x missing", false};
  Curve none{{0, 1}, {nan, nan}, {0.2, 0.2, 0.2}, "none", false};
  figure.Lines(Rect{80, 40, 400, 300}, Axis{0, 2, "x"}, Axis{0, 1, "y"}, {broken, twice, none});
  std::vector<std::vector<std::array<double, 2>>> stretches;
  for (const Mark& m : figure.Marks().marks) {
    const auto* line = std::get_if<LineMark>(&m);
    if (line != nullptr && line->clip) stretches.push_back(line->points);
  }
  using P = std::vector<std::array<double, 2>>;
  const std::vector<P> expected = {P{{80, 340}, {180, 190}}, P{{380, 190}, {480, 40}}, P{{80, 40}},
                                   P{{180, 190}, {280, 340}}};
  EXPECT_EQ(stretches, expected);
}

TEST(Picture, TheSuffixChoosesTheFormat) {
  struct Case {
    const char* name;
    bool accepted;
    PictureFormat format;
  };
  const Case cases[] = {{"a.svg", true, PictureFormat::kSvg}, {"C:\\out\\A.SVG", true, PictureFormat::kSvg},
                        {"a.png", true, PictureFormat::kPng}, {"a.Png", true, PictureFormat::kPng},
                        {"a.jpg", false, {}},                 {"svg", false, {}},
                        {"a.svg.txt", false, {}},             {"", false, {}}};
  for (const Case& c : cases) {
    PictureFormat format{};
    std::string error;
    EXPECT_EQ(PictureFormatOf(c.name, format, error), c.accepted) << c.name;
    if (c.accepted) EXPECT_EQ(format, c.format) << c.name;
    else EXPECT_NE(error.find(".svg or .png"), std::string::npos) << error;
  }
}

TEST(Picture, AnUnknownSuffixIsRefusedBeforeAnyWork) {
  // Neither the table set nor the rays are looked at: bad usage, at once.
  for (const char* command : {"trace", "sweep"}) {
    std::vector<std::string> args = {command, "/nonexistent", "--plot", "picture.jpg"};
    if (std::string(command) == "trace") args.insert(args.end(), {"--incidence", "0,0", "--rays", "20000000"});
    const auto run = RunTool(args);
    EXPECT_EQ(run.status, 2) << command << run.out << run.err;
    EXPECT_NE(run.err.find("must end in .svg or .png"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tqln::tool::test
