#include "tools/tqln7316/figures/ShowPicture.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "tables/TableNumber.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/figures/TablePictures.h"
#include "tools/tqln7316/figures/PanelLines.h"
#include "tools/tqln7316/figures/RatioMap.h"

namespace tqln::tool {
namespace {

constexpr Colour kBlendColour = {0.0, 0.0, 0.0};
// Olive: apart from every table's colour (CurveColour) and the cuts'.
constexpr Colour kSourceColour = {0.60, 0.55, 0.00};
constexpr Colour kCutColours[kCutCount] = {{0.35, 0.35, 0.35}, {0.00, 0.50, 0.50}};
// The principal cuts are drawn when they differ by more than this (light-
// weighted, relative): a BSDF that is the same in every direction around
// beta0 keeps them within the grain of the draws, a few tenths of a percent.
constexpr double kCutsDifferBy = 0.05;

void AzimuthPanel(Figure& figure, const Rect& r, const AzimuthMap& map) {
  // Bands up to the last that gets light, so that a narrow table fills the map.
  int top = 0;
  for (int row = 0; row < kAzimuthRowCount; ++row) {
    if (map.bandShare[static_cast<std::size_t>(row)] > 0) top = row;
  }
  Grid grid;
  grid.nx = kAzimuthMapBins;
  grid.ny = top + 1;
  grid.values.assign(static_cast<std::size_t>(grid.nx * grid.ny), 0.0);
  // An even spread sits mid-scale.
  double peak = 2;
  for (int row = 0; row <= top; ++row) {
    for (int bin = 0; bin < kAzimuthMapBins; ++bin) {
      const double v = map.At(row, bin);
      grid.at(bin, row) = v;
      if (std::isfinite(v)) peak = std::max(peak, v);
    }
  }
  figure.Heatmap(r, Axis{0, 360, "scatter azimuth φ (degrees)", 45}, Axis{0, static_cast<double>(top + 1), top == kLastAzimuthRow ? "θ band (degrees; the top one: 50 and more)" : "θ band (degrees)"},
                 grid, 0, peak, false, "azimuth density (1 = even)");
}

// The tables' lines a colour each, the highlighted one solid, and over them
// the source model's, when there is one.
void DrawCurves(Figure& figure, const ShowView& view, const ShownSource& source) {
  const std::string yLabel = view.perUnitScatter ? "log10 BSDF per unit TIS (1/sr)" : "log10 BSDF (1/sr)";
  std::vector<BsdfLine> lines;
  std::vector<AngleLine> angles;
  for (std::size_t i = 0; i < view.tables.size(); ++i) {
    const ShownTable& t = view.tables[i];
    const bool dashed = view.blend || t.number != view.highlighted;
    const std::string label = view.blend ? fmt::format("{}  weight {:.3g}", t.number, t.weight)
                                         : fmt::format("{}  azimuth {:g}°", t.number, NodeAzimuthAngle(t.number));
    lines.push_back(BsdfLineOf(t.curve, CurveColour(static_cast<int>(i)), label, dashed));
    angles.push_back(AngleLineOf(t.polar, CurveColour(static_cast<int>(i)), fmt::format("{}", t.number), dashed));
    // Where each table's light ends: its last entry.
    lines.back().markEnd = true;
    angles.back().markTop = true;
  }
  if (view.blend) lines.push_back(BsdfLineOf(view.blendCurve, kBlendColour, "blend", false));
  if (!source.label.empty()) {
    lines.push_back(BsdfLineOf(source.curve, kSourceColour, source.label, true));
    lines.back().withinOthers = true;
  }
  // Where the light is not the same in every direction around beta0, the
  // ring average hides it: the cuts along x and y of the blend, or of the
  // highlighted table, show it.
  const ShownTable* cutTable = nullptr;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) cutTable = &t;
  }
  const double difference = view.blend ? view.blendCutDifference : cutTable->cutDifference;
  const bool cuts = difference > kCutsDifferBy;
  if (cuts) {
    const std::string whose = view.blend ? "blend" : fmt::format("{}", view.highlighted);
    for (int c = 0; c < kCutCount; ++c) {
      lines.push_back(BsdfLineOf(view.blend ? view.blendCuts[c] : cutTable->cuts[c], kCutColours[c],
                                 fmt::format("{} along φ = {}°", whose, c == 0 ? 0 : 90), false));
    }
  }
  const Rect bsdf{100, 100, 700, 640};
  BsdfPanel(figure, bsdf, lines, yLabel);
  figure.Text("BSDF averaged around rings of |β − β0| (β: the scattered direction on the surface; β0: the passed one)",
              bsdf.x, bsdf.y - 12, 12);
  const Rect cdf{920, 100, 440, 280};
  ScatterAnglePanel(figure, cdf, angles);
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 12, 13);
  figure.Text("Squares: each table's last entry, where its light ends; the last percent of its rays is spread evenly "
              "from entry 99 up to it.",
              bsdf.x, 802, 13);
  if (cuts) {
    figure.Text(fmt::format("Not the same in every direction: the cuts along φ = 0° and 90° (±{:g}° each) differ by {:.0f} %, "
                            "which the ring average hides.",
                            kCutHalfWidthDeg, 100 * difference),
                bsdf.x, 822, 13);
  }
}

void DrawAzimuthMap(Figure& figure, const ShowView& view) {
  const Rect map{920, 470, 440, 270};
  const ShownTable* mapped = nullptr;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) mapped = &t;
  }
  AzimuthPanel(figure, map, view.blend ? view.blendAzimuth : mapped->azimuth);
  figure.Text(view.blend ? "azimuth per 1° band of θ, the blend (mirrored into the incidence's quadrant)"
                         : fmt::format("azimuth per 1° band of θ, table {}", view.highlighted),
              map.x, map.y - 12, 13);
}

// What the tables hold beside the curves: each scalar and the light that
// row 50 serves (all draws of 50 degrees and more take its azimuths).
// Columns at fixed places: the figure's font is proportional.
void DrawTableRows(Figure& figure, const ShowView& view) {
  static constexpr double kColumns[] = {100, 170, 250, 420, 560, 660, 760};
  const auto row = [&](double y, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < std::size(kColumns); ++i) figure.Text(cells[i], kColumns[i], y, 13);
  };
  double y = 852;
  row(y, {"table", "weight", "TIS (table scalar)", "row 50 serves", "mean θ", "rms θ", "on the normal's side"});
  for (const ShownTable& t : view.tables) {
    y += 19;
    // The tables of a polar node are each drawn alone: no weight.
    row(y, {fmt::format("{}", t.number), view.blend ? fmt::format("{:.4g}", t.weight) : std::string("-"), fmt::format("{:.6g}", t.scalar),
            Percent(t.light.row50), fmt::format("{:.3f}°", DrawnMean(t.polar)), fmt::format("{:.3f}°", DrawnRms(t.polar)),
            Percent(t.light.accepted)});
  }
  if (view.blend) {
    y += 19;
    row(y, {"blend", "1", fmt::format("{:.6g}", view.blendScalar), Percent(view.blendRow50), "", "",
            Percent(view.blendAccepted)});
    if (view.refusedShare > 0) {
      y += 19;
      figure.Text(fmt::format("A share of {:.3f} of the calls picks a table the set lacks and is refused.", view.refusedShare),
                  100, y, 13);
    }
  }
  if (view.perUnitScatter) {
    figure.Text("A table scalar is 0 or not a number: the BSDF is shown per unit of total integrated scatter.", 100, y + 24,
                13);
  }
}

// With the model the set was built from, the picture is wider: the BSDF by
// region against it stands right of the other panels.
constexpr int kPictureWidth = 1500, kWithBsdfMapWidth = 2010, kPictureHeight = 1040;
const Rect kBsdfMap{1490, 100, 380, 380};

}  // namespace

Figure ShowPicture(const ShowView& view, const std::string& set, const std::string& normal,
                   const ShownSource& source, const BsdfError* bsdf) {
  Figure figure(bsdf ? kWithBsdfMapWidth : kPictureWidth, kPictureHeight);
  const std::string what = view.blend ? fmt::format("incidence {:g}, {:g} degrees, the blend of its neighbours", view.thetaDeg,
                                                    view.phiDeg)
                                      : fmt::format("the seven tables of polar node {:g} degrees",
                                                    NodePolarAngle(view.highlighted));
  figure.Title(fmt::format("TQLN7316 show: {}", what), 30, 32);
  figure.Text(fmt::format("table set {}; normal {}; worked out from the entries as the plug-in draws from them, not sampled",
                          set, normal),
              30, 54, 13);
  DrawCurves(figure, view, source);
  DrawAzimuthMap(figure, view);
  DrawTableRows(figure, view);
  if (bsdf) DrawBsdfMap(figure, kBsdfMap, *bsdf, "the plug-in's", "model");
  return figure;
}

}  // namespace tqln::tool
