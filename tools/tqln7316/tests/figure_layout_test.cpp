// The layout of the pictures trace, show and diff draw, read back from their
// SVG mark by mark (the writer puts one element per mark): every label lies
// inside the picture and on one side of every panel's frame, the trace of a
// wide set shows the whole unit disc with its rim and the specular point,
// its residual panel holds the angle test's band, and diff's legend names
// the sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/support/TempDir.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/figures/FigureMarks.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/figures/TextBox.h"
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

// A line as the SVG holds it, with the colour as written.
struct SvgLine {
  LineMark line;
  std::string stroke;
  bool clipped = false;  // a curve or mark drawn in a panel's frame
};

// A filled rectangle and its colour as written.
struct SvgFill {
  Rect r;
  std::string fill;
};

struct SvgFigure {
  double width = 0, height = 0;
  std::vector<TextMark> texts;
  std::vector<SvgLine> lines;
  std::vector<SvgFill> fills;
};

std::string Attribute(const std::string& tag, const std::string& name) {
  std::smatch m;
  return std::regex_search(tag, m, std::regex(" " + name + "=\"([^\"]*)\"")) ? m[1].str() : "";
}

std::string Unescaped(std::string text) {
  for (const auto& [entity, c] : std::map<std::string, std::string>{{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) text.replace(at, entity.size(), c);
  }
  return text;
}

// The marks of a picture, from the SVG our writer writes.
SvgFigure ReadSvg(const std::string& svg) {
  SvgFigure f;
  std::smatch m;
  if (std::regex_search(svg, m, std::regex("<svg [^>]*width=\"([0-9.]+)\" height=\"([0-9.]+)\""))) {
    f.width = std::stod(m[1].str());
    f.height = std::stod(m[2].str());
  }
  const std::regex text("<text([^>]*)>([^<]*)</text>"), path("<path d=\"([^\"]*)\"([^>]*)/>"), rect("<rect([^>]*)/>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
    const std::string tag = (*it)[1].str();
    TextMark t;
    t.text = Unescaped((*it)[2].str());
    t.x = std::stod(Attribute(tag, "x"));
    t.y = std::stod(Attribute(tag, "y"));
    t.size = std::stod(Attribute(tag, "font-size"));
    t.bold = Attribute(tag, "font-weight") == "bold";
    const std::string anchor = Attribute(tag, "text-anchor");
    t.anchor = anchor == "middle" ? TextAnchor::kMiddle : anchor == "end" ? TextAnchor::kEnd : TextAnchor::kStart;
    t.upright = !Attribute(tag, "transform").empty();
    f.texts.push_back(t);
  }
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1].str(), rest = (*it)[2].str();
    if (Attribute(rest, "stroke").empty()) continue;  // the cells of a heat map
    SvgLine l;
    l.stroke = Attribute(rest, "stroke");
    l.line.width = std::stod(Attribute(rest, "stroke-width"));
    l.line.dashed = !Attribute(rest, "stroke-dasharray").empty();
    l.line.closed = d.find('Z') != std::string::npos;
    l.clipped = !Attribute(rest, "clip-path").empty();
    std::istringstream points(std::regex_replace(d, std::regex("[MLZ]"), " "));
    double x, y;
    while (points >> x >> y) l.line.points.push_back({x, y});
    f.lines.push_back(l);
  }
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    const std::string tag = (*it)[1].str();
    if (Attribute(tag, "x").empty()) continue;  // the background and the clip rectangles' own
    f.fills.push_back(SvgFill{{std::stod(Attribute(tag, "x")), std::stod(Attribute(tag, "y")), std::stod(Attribute(tag, "width")),
                               std::stod(Attribute(tag, "height"))},
                              Attribute(tag, "fill")});
  }
  return f;
}

// The frames of the panels: closed outlines of four corners.
std::vector<Rect> Frames(const SvgFigure& f) {
  std::vector<Rect> frames;
  for (const SvgLine& l : f.lines) {
    if (!l.line.closed || l.line.points.size() != 4) continue;
    const auto& p = l.line.points;
    frames.push_back(Rect{p[0][0], p[0][1], p[2][0] - p[0][0], p[2][1] - p[0][1]});
  }
  return frames;
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool Apart(const Rect& a, const Rect& b) {
  return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

// Every label that leaves the picture, runs across a panel's frame or
// covers another label; empty when there is none.
std::string LayoutProblems(const SvgFigure& f) {
  std::ostringstream problems;
  const std::vector<Rect> frames = Frames(f);
  for (std::size_t i = 0; i < f.texts.size(); ++i) {
    const TextMark& t = f.texts[i];
    const Rect box = TextBox(t);
    if (!Inside(box, Rect{0, 0, f.width, f.height})) problems << "\"" << t.text << "\" leaves the picture\n";
    for (const Rect& frame : frames) {
      if (!Inside(box, frame) && !Apart(box, frame)) problems << "\"" << t.text << "\" runs across a frame\n";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!Apart(box, TextBox(f.texts[j]))) problems << "\"" << t.text << "\" covers \"" << f.texts[j].text << "\"\n";
    }
  }
  return problems.str();
}

// Every legend (a white box in a panel, holding its entries' words) that a
// curve passes under: the
// curves' segments walked a pixel at a time, a point strictly inside the box
// a crossing. Empty when no legend covers a curve.
std::string LegendCrossings(const SvgFigure& f) {
  std::ostringstream problems;
  const std::vector<Rect> frames = Frames(f);
  for (const SvgFill& fill : f.fills) {
    const Rect& b = fill.r;
    // A panel's own white ground (a heat map's) is no legend.
    const bool panel = std::any_of(frames.begin(), frames.end(), [&](const Rect& r) {
      return std::fabs(r.x - b.x) <= 1 && std::fabs(r.y - b.y) <= 1 && std::fabs(r.w - b.w) <= 1 && std::fabs(r.h - b.h) <= 1;
    });
    if (panel) continue;
    const bool words = std::any_of(f.texts.begin(), f.texts.end(), [&](const TextMark& t) {
      return t.x > b.x && t.x < b.x + b.w && t.y > b.y && t.y < b.y + b.h;
    });
    if (fill.fill != "#ffffff" || !words) continue;
    for (const SvgLine& l : f.lines) {
      if (!l.clipped) continue;
      const auto& p = l.line.points;
      bool crossed = false;
      for (std::size_t i = 0; i + 1 < p.size() && !crossed; ++i) {
        const double length = std::hypot(p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1]);
        const int steps = 1 + static_cast<int>(length);
        for (int k = 0; k <= steps && !crossed; ++k) {
          const double x = p[i][0] + (p[i + 1][0] - p[i][0]) * k / steps, y = p[i][1] + (p[i + 1][1] - p[i][1]) * k / steps;
          crossed = x > b.x && x < b.x + b.w && y > b.y && y < b.y + b.h;
        }
      }
      if (crossed) problems << "the legend at (" << b.x << ", " << b.y << ") covers a curve of " << l.stroke << "\n";
    }
  }
  return problems.str();
}

// Table sets made once for all the tests here.
class FigureLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir();
    ASSERT_EQ(RunTool({"make-tables", Set("lambertian"), "--model", "lambertian"}).status, 0);
    ASSERT_EQ(RunTool({"make-tables", Set("gaussian"), "--model", "gaussian", "--sigma", "3"}).status, 0);
    ASSERT_EQ(RunTool({"make-tables", Set("an elliptical set with a rather long folder name"), "--model", "elliptical",
                       "--sigma-major", "6", "--sigma-minor", "2", "--orientation", "90"})
                  .status,
              0);
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static std::string Set(const std::string& name) { return (root_->path() / name).string(); }

  // The picture a command writes with --plot, read back.
  static SvgFigure Picture(std::vector<std::string> arguments, std::string* out = nullptr) {
    const std::string plot = (root_->path() / "picture.svg").string();
    arguments.insert(arguments.end(), {"--plot", plot});
    const ToolRun run = RunTool(arguments);
    EXPECT_LE(run.status, 1) << run.out << run.err;
    if (out != nullptr) *out = run.out;
    return ReadSvg(Slurp(plot));
  }

  static TempDir* root_;
};

TempDir* FigureLayout::root_ = nullptr;

TEST_F(FigureLayout, EveryLabelLiesInsideThePictureAndClearOfFramesAndOtherLabels) {
  const std::string lambertian = Set("lambertian"), gaussian = Set("gaussian"),
                    elliptical = Set("an elliptical set with a rather long folder name");
  const std::vector<std::vector<std::string>> commands = {
      {"trace", lambertian, "--incidence", "16,0", "--rays", "100000"},
      {"trace", gaussian, "--incidence", "12.5,40", "--rays", "100000", "--model", "gaussian", "--sigma", "3"},
      {"trace", gaussian, "--incidence", "40,0", "--rays", "20000"},  // off the grid: every call refused
      {"show", elliptical},
      {"show", lambertian, "--incidence", "12.5,40"},
      {"show", lambertian, "--incidence", "20,0", "--model", "lambertian"},
      {"show", elliptical, "--model", "elliptical", "--sigma-major", "6", "--sigma-minor", "2", "--orientation", "90"},
      {"diff", elliptical, gaussian},
  };
  for (const auto& command : commands) {
    const SvgFigure f = Picture(command);
    ASSERT_GT(f.texts.size(), 20u) << command[0] << " " << command[1];
    EXPECT_EQ(LayoutProblems(f), "") << command[0] << " " << command[1];
    EXPECT_EQ(LegendCrossings(f), "") << command[0] << " " << command[1];
  }
}

TEST_F(FigureLayout, TheImportReportsPicturesKeepTheirLabelsApartAndTheirLegendsOffTheCurves) {
  // A Harvey-Shack lobe falls to the lower right corner of the stray-light
  // panel, where a legend used to sit.
  const std::filesystem::path m = root_->path() / "measurement", report = root_->path() / "report";
  ASSERT_EQ(RunTool({"make-measurement", m.string(), "--model", "harvey-shack", "--incidence", "0,20"}).status, 0);
  const ToolRun run = RunTool({"import", Set("imported"), (m / "measurement_0_0.txt").string(),
                               (m / "measurement_20_0.txt").string(), "--report", report.string(), "--report-format",
                               "svg", "--rays", "20000", "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* name : {"incidence_0_0.svg", "incidence_20_0.svg"}) {
    const SvgFigure f = ReadSvg(Slurp((report / name).string()));
    ASSERT_GT(f.texts.size(), 20u) << name;
    EXPECT_EQ(LayoutProblems(f), "") << name;
    EXPECT_EQ(LegendCrossings(f), "") << name;
  }
}

TEST_F(FigureLayout, TheLayoutCheckFindsALabelThatRunsOut) {
  // A legend entry longer than its panel, and a note that runs past the
  // picture's right edge.
  Figure figure(500, 300);
  figure.Lines(Rect{80, 40, 300, 200}, Axis{0, 1, "x"}, Axis{0, 1, "y"},
               {Curve{{0, 1}, {0, 1}, {0, 0, 1}, "a legend entry far too long for the panel it stands in, which it leaves", false}});
  figure.Text("a note that does not fit", 400, 280);
  TempDir dir;
  const std::string path = (dir.path() / "bad.svg").string();
  std::string error;
  ASSERT_TRUE(figure.Save(path, error)) << error;
  const std::string problems = LayoutProblems(ReadSvg(Slurp(path)));
  EXPECT_NE(problems.find("\"a legend entry far too long for the panel it stands in, which it leaves\" runs across a frame"), std::string::npos)
      << problems;
  EXPECT_NE(problems.find("\"a note that does not fit\" leaves the picture"), std::string::npos) << problems;

  // A curve that zigzags across the whole panel: wherever the legend goes,
  // it covers the curve, and the check says so.
  Curve zigzag{{}, {}, {0, 0, 1}, "everywhere", false};
  for (int i = 0; i <= 40; ++i) {
    zigzag.x.push_back(i / 40.0);
    zigzag.y.push_back(i % 2 == 0 ? 0.0 : 1.0);
  }
  Figure crowded(500, 300);
  crowded.Lines(Rect{80, 40, 300, 200}, Axis{0, 1, "x"}, Axis{0, 1, "y"}, {zigzag});
  const std::string crowdedPath = (dir.path() / "crowded.svg").string();
  ASSERT_TRUE(crowded.Save(crowdedPath, error)) << error;
  EXPECT_NE(LegendCrossings(ReadSvg(Slurp(crowdedPath))), "");
}

// The rim of the unit disc: the long closed-up line of grey.
const SvgLine* Rim(const SvgFigure& f) {
  for (const SvgLine& l : f.lines) {
    if (l.line.points.size() > 300 && l.stroke == "#737373") return &l;
  }
  return nullptr;
}

Rect Bounds(const LineMark& line) {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const auto& p : line.points) {
    x0 = std::min(x0, p[0]);
    y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]);
    y1 = std::max(y1, p[1]);
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

TEST_F(FigureLayout, AWideSetIsShownOnTheWholeUnitDiscWithItsRimAndTheSpecularPoint) {
  const SvgFigure f = Picture({"trace", Set("lambertian"), "--incidence", "16,0", "--rays", "100000"});
  const SvgLine* rim = Rim(f);
  ASSERT_NE(rim, nullptr);
  // The rim touches the map's frame on all four sides: the window is [-1, 1]
  // in both direction cosines (the frame lies half a pixel inside).
  const Rect disc = Bounds(rim->line);
  const Rect* map = nullptr;
  const std::vector<Rect> frames = Frames(f);
  for (const Rect& frame : frames) {
    if (std::fabs(frame.x - disc.x) <= 1 && std::fabs(frame.w - disc.w) <= 1 && std::fabs(frame.y - disc.y) <= 1 &&
        std::fabs(frame.h - disc.h) <= 1) {
      map = &frame;
    }
  }
  ASSERT_NE(map, nullptr) << "the rim spans no frame: the window is not the unit square";
  // The cross on the specular point, (sin 16 degrees, 0).
  std::vector<const SvgLine*> arms;
  for (const SvgLine& l : f.lines) {
    if (l.stroke == "#d91a1a") arms.push_back(&l);
  }
  ASSERT_EQ(arms.size(), 2u);
  const double px = disc.x + (std::sin(16 * 3.141592653589793 / 180) + 1) / 2 * disc.w, py = disc.y + disc.h / 2;
  for (const SvgLine* arm : arms) {
    const Rect b = Bounds(arm->line);
    EXPECT_NEAR(b.x + b.w / 2, px, 0.5);
    EXPECT_NEAR(b.y + b.h / 2, py, 0.5);
  }
}

bool HasText(const SvgFigure& f, const std::string& part) {
  return std::any_of(f.texts.begin(), f.texts.end(), [&](const TextMark& t) { return t.text.find(part) != std::string::npos; });
}

TEST_F(FigureLayout, ANarrowSetKeepsAWindowAroundItsLobe) {
  // The lobe's window lies inside the disc: no rim to draw, and none named.
  const SvgFigure f = Picture({"trace", Set("gaussian"), "--incidence", "12.5,40", "--rays", "100000"});
  EXPECT_EQ(Rim(f), nullptr);
  EXPECT_FALSE(HasText(f, "rim"));
  const SvgFigure wide = Picture({"trace", Set("lambertian"), "--incidence", "16,0", "--rays", "100000"});
  EXPECT_NE(Rim(wide), nullptr);
  EXPECT_TRUE(HasText(wide, "grey: the unit disc's rim"));
}

TEST_F(FigureLayout, TraceDrawsTheBsdfOfTheRaysTheTablesAndTheModelAgainstTheSpecularDistance) {
  const SvgFigure f = Picture(
      {"trace", Set("gaussian"), "--incidence", "0,0", "--rays", "100000", "--model", "gaussian", "--sigma", "3"});
  EXPECT_TRUE(HasText(f, "BSDF around the specular point"));
  EXPECT_TRUE(HasText(f, "log10 |β − β0| (direction cosines)"));
  EXPECT_TRUE(HasText(f, "log10 BSDF (1/sr)"));
  // The three curves, named in the legend, each drawn in its colour.
  for (const auto& [label, colour] : std::vector<std::pair<std::string, std::string>>{
           {"observed (rays in rings)", "#1a59bf"}, {"expected from the tables", "#d94d1a"},
           {"source model (gaussian)", "#269940"}}) {
    EXPECT_TRUE(HasText(f, label)) << label;
    const auto long_lines = std::count_if(f.lines.begin(), f.lines.end(), [&](const SvgLine& l) {
      return l.stroke == colour && l.line.points.size() > 20;
    });
    EXPECT_GE(long_lines, 2) << label << ": one in the angle panel, one in the BSDF's";
  }
  // Without a model there is no model's curve.
  const SvgFigure plain = Picture({"trace", Set("gaussian"), "--incidence", "0,0", "--rays", "100000"});
  EXPECT_TRUE(HasText(plain, "observed (rays in rings)"));
  EXPECT_FALSE(HasText(plain, "source model"));
}

TEST_F(FigureLayout, TheRingWhereTheLastPercentBeginsIsDrawnAndNamed) {
  // At normal incidence every call takes table 101: the ring lies at its
  // entry 99, the picture says which angle that is (a Gaussian of 3 degrees
  // puts it near its 99 % quantile, 3 sqrt(2 ln 100) = 9.1 degrees, moved to
  // hold the mean and rms angle), and the whole circle is drawn.
  const SvgFigure f = Picture({"trace", Set("gaussian"), "--incidence", "0,0", "--rays", "100000"});
  std::smatch m;
  std::string caption;
  for (const TextMark& t : f.texts) {
    if (t.text.find("where the last percent begins") != std::string::npos) caption = t.text;
  }
  ASSERT_TRUE(std::regex_search(caption, m, std::regex("entry 99, θ = ([0-9.]+)°"))) << caption;
  std::string error;
  const auto tables = LoadTableSet(Set("gaussian"), error);
  ASSERT_NE(tables, nullptr) << error;
  const double entry99 = tables->polar[TablePosition(101)][kPolarQuantileCount - 2];
  EXPECT_NEAR(std::stod(m[1].str()), entry99, 0.006 * entry99);
  EXPECT_NEAR(entry99, 3 * std::sqrt(2 * std::log(100.0)), 0.5);
  // The ring itself: a dashed magenta circle about the specular point (the
  // centre of the map at normal incidence).
  const SvgLine* ring = nullptr;
  for (const SvgLine& l : f.lines) {
    if (l.stroke == "#ff40d9" && l.line.dashed && l.line.points.size() > 300) ring = &l;
  }
  ASSERT_NE(ring, nullptr);
  const Rect b = Bounds(ring->line);
  const SvgLine* arm = nullptr;
  for (const SvgLine& l : f.lines) {
    if (l.stroke == "#d91a1a") arm = &l;
  }
  ASSERT_NE(arm, nullptr);
  const Rect cross = Bounds(arm->line);
  EXPECT_NEAR(b.x + b.w / 2, cross.x + cross.w / 2, 1);
  EXPECT_NEAR(b.y + b.h / 2, cross.y + cross.h / 2, 1);
  EXPECT_NEAR(b.w, b.h, 1);
}

TEST_F(FigureLayout, TheResidualPanelHoldsTheBandOfTheAngleTestAndACorrectPluginStaysInIt) {
  std::string json;
  const SvgFigure f =
      Picture({"trace", Set("gaussian"), "--incidence", "12.5,40", "--rays", "100000", "--json"}, &json);
  const double bound = nlohmann::json::parse(json).at("angle_bound").get<double>();
  const SvgFill* band = nullptr;
  for (const SvgFill& fill : f.fills) {
    if (fill.fill == "#fce0c7") band = &fill;
  }
  ASSERT_NE(band, nullptr);
  // The band spans a panel's width, centred on its 0 tick.
  const Rect* panel = nullptr;
  const std::vector<Rect> frames = Frames(f);
  for (const Rect& frame : frames) {
    if (std::fabs(frame.x - band->r.x) <= 1 && std::fabs(frame.w - band->r.w) <= 1 &&
        Inside(Rect{band->r.x + 1, band->r.y, band->r.w - 2, band->r.h}, frame)) {
      panel = &frame;
    }
  }
  ASSERT_NE(panel, nullptr);
  EXPECT_NEAR(band->r.y + band->r.h / 2, panel->y + panel->h / 2, 1);
  // Its caption gives the bound the verdict uses.
  char figure[32];
  std::snprintf(figure, sizeof figure, "±%.2g", bound);
  bool captioned = false;
  for (const TextMark& t : f.texts) captioned = captioned || t.text.find(figure) != std::string::npos;
  EXPECT_TRUE(captioned) << figure;
  // The residual, the observed colour's line clipped to the panel, stays in
  // the band: the plug-in passes the test.
  const SvgLine* residual = nullptr;
  for (const SvgLine& l : f.lines) {
    const Rect b = Bounds(l.line);
    if (l.stroke == "#1a59bf" && l.line.points.size() > 100 && Inside(Rect{b.x + 1, b.y, b.w - 2, b.h}, *panel)) residual = &l;
  }
  ASSERT_NE(residual, nullptr);
  const Rect spread = Bounds(residual->line);
  EXPECT_GE(spread.y, band->r.y);
  EXPECT_LE(spread.y + spread.h, band->r.y + band->r.h);
  EXPECT_GT(spread.h, 0) << "the residual is flat: observed and expected are the same curve";
}

TEST_F(FigureLayout, ShowAddsThePrincipalCutsWhereTheLightIsNotTheSameInEveryDirection) {
  const auto legend = [](const SvgFigure& f) {
    std::map<std::string, int> texts;
    for (const TextMark& t : f.texts) ++texts[t.text];
    return texts;
  };
  auto elliptical = legend(Picture({"show", Set("an elliptical set with a rather long folder name")}));
  EXPECT_EQ(elliptical["101 along φ = 0°"], 1);
  EXPECT_EQ(elliptical["101 along φ = 90°"], 1);
  // A round lobe at normal incidence: the ring average says it all.
  auto round = legend(Picture({"show", Set("gaussian")}));
  EXPECT_EQ(round.count("101 along φ = 0°"), 0u);
}

TEST_F(FigureLayout, ShowDrawsTheSourceModelGivenOrRecordedInTheManifest) {
  // The model's line, olive, over the tables' BSDF panel.
  const auto sourceLines = [](const SvgFigure& f) {
    return std::count_if(f.lines.begin(), f.lines.end(),
                         [](const SvgLine& l) { return l.stroke == "#998c00" && l.clipped && l.line.points.size() > 20; });
  };
  const SvgFigure recorded = Picture({"show", Set("lambertian"), "--incidence", "17.5,50"});
  EXPECT_TRUE(HasText(recorded, "source model (lambertian, from the manifest)"));
  EXPECT_EQ(sourceLines(recorded), 1);
  const SvgFigure given = Picture({"show", Set("gaussian"), "--model", "gaussian", "--sigma", "3"});
  EXPECT_TRUE(HasText(given, "source model (gaussian, given)"));
  EXPECT_EQ(sourceLines(given), 1);
  // A set without a manifest (its tables copied alone) has no model to draw.
  const std::filesystem::path bare = root_->path() / "bare";
  std::filesystem::create_directories(bare / "ZEV");
  for (const auto& entry : std::filesystem::directory_iterator(root_->path() / "gaussian" / "ZEV")) {
    if (entry.path().extension() == ".bin") std::filesystem::copy_file(entry.path(), bare / "ZEV" / entry.path().filename());
  }
  const SvgFigure none = Picture({"show", bare.string()});
  EXPECT_FALSE(HasText(none, "source model"));
  EXPECT_EQ(sourceLines(none), 0);
}

TEST_F(FigureLayout, TheDiffLegendNamesTheSetsByTheirFolders) {
  // A trailing separator names the folder before it; a long name keeps its
  // ends.
  const SvgFigure f =
      Picture({"diff", Set("gaussian") + "/", Set("an elliptical set with a rather long folder name")});
  std::map<std::string, int> legend;
  for (const TextMark& t : f.texts) ++legend[t.text];
  EXPECT_EQ(legend["A: gaussian"], 2);  // one legend a panel
  EXPECT_EQ(legend["B: an elliptical…g folder name"], 2);
}

}  // namespace
}  // namespace tqln::tool::test
