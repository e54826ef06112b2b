/*
 * Draws the ratio of two BSDFs as a disc of rings and sectors, coloured by how far each region's
 * ratio lies from 1. DrawBsdfMap has RatioMapOf turn a BsdfError into parallel lists, passes them
 * to RatioMapPanel and writes the caption below. The lists and the worst index number the regions
 * ring by ring from the centre, sector by sector within a ring. Cells and colour bar share one
 * span, so a colour means the same on both. Marks are drawn in the order they are added, so the
 * cells come first and lines and text lie over them.
 */
#include "tools/tqln7316/figures/RatioMap.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

const double kPi = std::acos(-1.0);
constexpr double kFullTurn = 360.0;
// Room around the disc for the azimuths' labels, pixels.
constexpr double kAzimuthLabelRoom = 24;
// Cells across the square: about two pixels each.
constexpr int kCellsAcross = 200;
// The scale reaches the first of these ratios (and its inverse) that holds
// every judged region, the last one otherwise.
constexpr double kSpans[] = {1.05, 1.1, 1.25, 1.5, 2, 3, 5};
// Regions too weak to be judged are drawn this far toward white.
constexpr double kFaded = 0.65;
constexpr Colour kNoLight = {0.85, 0.85, 0.85};
constexpr Colour kLines = {0.45, 0.45, 0.45};
constexpr Colour kWorst = {0, 0, 0};
constexpr int kArcPoints = 24, kCirclePoints = 120;
constexpr double kRingFont = 10, kAzimuthFont = 11, kTitleFont = 13, kCaptionFont = 12, kCaptionLine = 17;
constexpr double kPercent = 100.0;

double Span(const RatioMapRegions& m) {
  double largest = 0;
  for (std::size_t i = 0; i < m.ratio.size(); ++i) {
    // Ratios of 0 or infinity have no finite logarithm and would force the widest span; ScaleOf
    // puts them at the ends of the scale instead.
    if (m.judged[i] && m.ratio[i] > 0 && std::isfinite(m.ratio[i])) largest = std::max(largest, std::fabs(std::log(m.ratio[i])));
  }
  // A judged ratio of 0.7 has |log| 0.357, above log 1.25 = 0.223 but within log 1.5 = 0.405, so
  // the scale runs from 1/1.5 to 1.5. With nothing judged, the narrowest span is used.
  for (const double s : kSpans) {
    if (std::log(s) >= largest) return s;
  }
  return kSpans[std::size(kSpans) - 1];
}

// Where a ratio lies on the scale, -1 to 1.
double ScaleOf(double ratio, double span) {
  if (!(ratio > 0)) return -1;
  if (std::isinf(ratio)) return 1;
  // Logarithms put a ratio and its inverse equally far from white: with a span of 1.25, 1.118 lies
  // near 0.5 and 0.894 near -0.5.
  return std::clamp(std::log(ratio) / std::log(span), -1.0, 1.0);
}

std::string RatioText(double ratio) { return std::isfinite(ratio) ? fmt::format("{:.3f}", ratio) : "infinite"; }

Colour Faded(Colour c) {
  return {c.r + (1 - c.r) * kFaded, c.g + (1 - c.g) * kFaded, c.b + (1 - c.b) * kFaded};
}

}  // namespace

void RatioMapPanel(Figure& figure, const Rect& r, const RatioMapRegions& m, const std::string& title) {
  // n rings need n + 1 edges; an empty list gives -1 here, and nothing is drawn.
  const int rings = static_cast<int>(m.ringEdgesDeg.size()) - 1;
  if (rings < 1 || m.sectors < 1) return;
  const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const double radius = std::min(r.w, r.h) / 2 - kAzimuthLabelRoom;
  const double sectorDeg = kFullTurn / m.sectors;
  const double span = Span(m);
  const auto point = [&](double rho, double psiDeg) -> std::array<double, 2> {
    // Pixel y grows downward, so the sine is subtracted to make azimuths run counter-clockwise.
    const double a = psiDeg * kPi / 180;
    return {cx + rho * std::cos(a), cy - rho * std::sin(a)};
  };
  // The regions, cell by cell: ring by the distance from the centre, sector
  // by the azimuth counter-clockwise from the right.
  std::vector<std::optional<Colour>> cells;
  cells.reserve(static_cast<std::size_t>(kCellsAcross) * kCellsAcross);
  for (int iy = 0; iy < kCellsAcross; ++iy) {
    for (int ix = 0; ix < kCellsAcross; ++ix) {
      const double dx = r.x + (ix + 0.5) * r.w / kCellsAcross - cx;
      // Row 0 is the bottom row of Cells, so dy already grows upward and needs no change of sign.
      const double dy = (iy + 0.5) * r.h / kCellsAcross - r.h / 2;
      const double rho = std::hypot(dx, dy) / radius;
      if (rho >= 1) {
        cells.emplace_back(std::nullopt);
        continue;
      }
      double psi = std::atan2(dy, dx) * 180 / kPi;
      if (psi < 0) psi += kFullTurn;
      const int ring = std::min(rings - 1, static_cast<int>(rho * rings));
      // A tiny negative azimuth plus 360 can round to 360 itself, one past the last sector; the
      // minimum keeps it in range.
      const int sector = std::min(m.sectors - 1, static_cast<int>(psi / sectorDeg));
      // With 8 sectors, ring 2 and sector 3 give region 19; the outline of the worst region undoes
      // this same numbering.
      const auto i = static_cast<std::size_t>(ring * m.sectors + sector);
      const double ratio = i < m.ratio.size() ? m.ratio[i] : NAN;
      // Tested before ScaleOf, which would turn NaN into -1 and paint the region the deepest blue.
      if (std::isnan(ratio)) {
        cells.emplace_back(kNoLight);
        continue;
      }
      const Colour c = DivergingColour(ScaleOf(ratio, span));
      cells.emplace_back(i < m.judged.size() && m.judged[i] ? c : Faded(c));
    }
  }
  figure.Cells(r, kCellsAcross, kCellsAcross, std::move(cells));
  // The rings' circles and the sectors' edges.
  for (int ring = 1; ring <= rings; ++ring) {
    std::vector<std::array<double, 2>> circle;
    // One point every 3 degrees; the last is left out because the closed path returns to the
    // first.
    for (int k = 0; k < kCirclePoints; ++k) circle.push_back(point(radius * ring / rings, kFullTurn * k / kCirclePoints));
    figure.Path(circle, kLines, ring == rings ? 1.2 : 0.8, true);
  }
  for (int s = 0; s < m.sectors; ++s) figure.Path({point(0, s * sectorDeg), point(radius, s * sectorDeg)}, kLines, 0.8);
  // The worst region outlined: out along its first edge, round its outer
  // arc, back along the other and round its inner arc.
  if (m.worst >= 0 && m.worst < rings * m.sectors) {
    const int ring = m.worst / m.sectors, sector = m.worst % m.sectors;
    const double inner = radius * ring / rings, outer = radius * (ring + 1) / rings;
    std::vector<std::array<double, 2>> outline;
    for (int k = 0; k <= kArcPoints; ++k) outline.push_back(point(outer, (sector + static_cast<double>(k) / kArcPoints) * sectorDeg));
    // Running backwards keeps the outline from crossing itself. In ring 0 the inner radius is 0,
    // so these points all fall on the centre and the outline is a wedge.
    for (int k = kArcPoints; k >= 0; --k) outline.push_back(point(inner, (sector + static_cast<double>(k) / kArcPoints) * sectorDeg));
    figure.Path(outline, kWorst, 2.5, true);
  }
  // Each ring's outer angle, just inside it along the upward edge.
  for (int ring = 0; ring < rings; ++ring) {
    const double rho = radius * (ring + 1) / rings;
    // Radii follow the ring's number, not its angle, so only these labels tell the real angles;
    // edge 0 gets none.
    figure.Text(fmt::format("{:.3g}°", m.ringEdgesDeg[static_cast<std::size_t>(ring) + 1]), cx + 4, cy - rho + kRingFont + 1,
                kRingFont, TextAnchor::kStart);
  }
  for (int s = 0; s < m.sectors; ++s) {
    const auto at = point(radius + kAzimuthLabelRoom / 2, s * sectorDeg);
    figure.Text(fmt::format("{:g}°", s * sectorDeg), at[0], at[1] + 0.36 * kAzimuthFont, kAzimuthFont, TextAnchor::kMiddle);
  }
  std::vector<std::pair<double, std::string>> ticks;
  // The ticks are even in the logarithm: a span of 1.25 gives 0.8, 0.894, 1, 1.12 and 1.25.
  for (const double e : {-1.0, -0.5, 0.0, 0.5, 1.0}) ticks.emplace_back((e + 1) / 2, fmt::format("{:.3g}", std::pow(span, e)));
  figure.ColourBar(r, [](double t) { return DivergingColour(2 * t - 1); }, ticks, "BSDF ratio over the source's");
  figure.Text(title, r.x, r.y - 12, kTitleFont);
}

RatioMapRegions RatioMapOf(const BsdfError& error) {
  RatioMapRegions m;
  m.ringEdgesDeg = error.rings.edges;
  m.sectors = kRegionSectors;
  for (const BsdfRegion& r : error.regions) {
    // NaN marks a region where neither share is above zero; with light on just one side the ratio
    // is kept, even if 0 or infinite.
    m.ratio.push_back(r.sourceShare > 0 || r.tablesShare > 0 ? r.ratio : NAN);
    m.judged.push_back(r.Judged());
  }
  m.worst = error.worst;
  return m;
}

void DrawBsdfMap(Figure& figure, const Rect& r, const BsdfError& error, const std::string& whose, const char* source) {
  RatioMapPanel(figure, r, RatioMapOf(error), fmt::format("BSDF by region, {} over the {}'s", whose, source));
  const BsdfRegion* worst = error.Worst();
  const std::vector<std::string> caption = {
      fmt::format("Rings about the passed ray at the {}'s 10, 25, 50, 75, 90 and 99 %", source),
      "scatter angles and beyond, drawn equally wide; 45° sectors of azimuth",
      "(0° toward +x at normal incidence). Faded: regions of less than 1 % of",
      "the light. Outlined: the worst region.",
      worst ? fmt::format("Worst: ratio {} at {:.1f} to {:.1f}°, azimuth {:g} to {:g}°{}.", RatioText(worst->ratio),
                          worst->innerDeg, worst->outerDeg, worst->FromDeg(), worst->ToDeg(),
                          worst->limit == FormatLimit::kNone ? "" : " (the format's)")
            : std::string("No region holds 1 % of the light."),
      fmt::format("Light-weighted mean error {:.2f} %.", error.meanError * kPercent)};
  // The six baselines run from 28 to 113 pixels below the panel, room the caller has to leave
  // free.
  double y = r.y + r.h + 28;
  for (const std::string& line : caption) {
    figure.Text(line, r.x, y, kCaptionFont);
    y += kCaptionLine;
  }
}

}  // namespace tqln::tool
