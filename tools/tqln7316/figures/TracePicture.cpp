#include "tools/tqln7316/figures/TracePicture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/figures/RatioMap.h"
#include "tools/tqln7316/figures/TablePictures.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {
namespace {

constexpr int kCurvePoints = 400;
constexpr int kRimPoints = 360;          // the unit disc's rim, one point a degree
constexpr double kCrossPixels = 9;       // half the span of the mark at the specular point
constexpr Colour kRimColour = {0.45, 0.45, 0.45};
constexpr Colour kSpecularColour = {0.85, 0.10, 0.10};
constexpr Colour kObservedColour = {0.10, 0.35, 0.75};
constexpr Colour kExpectedColour = {0.85, 0.30, 0.10};
constexpr Colour kSourceColour = {0.15, 0.60, 0.25};
constexpr Colour kBandColour = {0.99, 0.88, 0.78};
constexpr Colour kLastPercentColour = {1.00, 0.25, 0.85};
constexpr int kConePoints = 720;  // the ring of one scatter angle, two points a degree
// Entries 99 of neighbours closer than this (degrees) draw as one ring.
constexpr double kSameEntryDeg = 1e-6;
// The residual panel's height: the bound or the largest residual, whichever
// is larger, with this much room above and below it.
constexpr double kResidualHeadroom = 1.3;
// The caption of the last percent's ring, under the panels.
constexpr double kLastPercentLineY = 626;

// True when some of the unit disc's rim lies in the window: the square
// reaches past the rim at its farthest corner, and inside it at its nearest
// point to the centre.
bool RimInWindow(const PictureWindow& w) {
  const double x1 = w.x0 + w.width, y1 = w.y0 + w.width;
  const double farX = std::max(std::fabs(w.x0), std::fabs(x1)), farY = std::max(std::fabs(w.y0), std::fabs(y1));
  const double nearX = w.x0 > 0 ? w.x0 : (x1 < 0 ? -x1 : 0.0), nearY = w.y0 > 0 ? w.y0 : (y1 < 0 ? -y1 : 0.0);
  return farX * farX + farY * farY > 1 && nearX * nearX + nearY * nearY < 1;
}

// The directions at scatter angle `thetaDeg` from the incoming ray k, in
// direction cosines: the ring in the picture where the draws of that angle
// land. The curve breaks where the cone dips past the surface, to the side
// no scattered ray leaves on.
Curve ConeOfAngle(const double (&k)[3], double thetaDeg, Colour colour) {
  // Two unit vectors across k: along k x z, or x where k is the normal.
  double u[3] = {k[1], -k[0], 0};
  double length = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  if (!(length > 1e-12)) {
    u[0] = 1;
    u[1] = 0;
    length = 1;
  }
  u[0] /= length;
  u[1] /= length;
  const double v[3] = {k[1] * u[2] - k[2] * u[1], k[2] * u[0] - k[0] * u[2], k[0] * u[1] - k[1] * u[0]};
  const double c = std::cos(thetaDeg * kRadiansPerDegree), s = std::sin(thetaDeg * kRadiansPerDegree);
  Curve cone{{}, {}, colour, "", true};
  for (int i = 0; i <= kConePoints; ++i) {
    const double a = 2 * kPi * i / kConePoints;
    double d[3];
    for (int j = 0; j < 3; ++j) d[j] = c * k[j] + s * (std::cos(a) * u[j] + std::sin(a) * v[j]);
    const bool above = d[2] * k[2] >= 0;
    cone.x.push_back(above ? d[0] : NAN);
    cone.y.push_back(above ? d[1] : NAN);
  }
  return cone;
}

// The rings where the last percent of each neighbour's draws begins: the
// plug-in spreads it evenly from entry 99 to entry 100, and the rays' density
// steps there. Returns the caption that names them, empty without a ring.
std::string DrawLastPercent(Figure& figure, const Rect& map, const Axis& ax, const Axis& ay, const TraceResult& r) {
  std::vector<double> drawn;
  for (const LastPercent& l : r.bsdf.lastPercent) {
    if (!(std::isfinite(l.entry99) && l.entry99 > 0 && l.lastEntry > l.entry99)) continue;
    if (std::any_of(drawn.begin(), drawn.end(), [&](double e) { return std::fabs(e - l.entry99) < kSameEntryDeg; })) continue;
    figure.Polyline(map, ax, ay, ConeOfAngle(r.k, l.entry99, kLastPercentColour), 1.5);
    drawn.push_back(l.entry99);
  }
  if (drawn.empty()) return "";
  const LastPercent& heaviest = r.bsdf.lastPercent.front();
  const auto [lo, hi] = std::minmax_element(drawn.begin(), drawn.end());
  const std::string angles = drawn.size() == 1 ? fmt::format("θ = {:.3g}°", *lo)
                                               : fmt::format("θ = {:.3g}° to {:.3g}°", *lo, *hi);
  return fmt::format("dashed magenta: where the last percent begins (entry 99, {}), spread evenly to entry 100 "
                     "(θ = {:.3g}° in table {}): the density steps there",
                     angles, heaviest.lastEntry, heaviest.table);
}

// The left of the picture: where the rays went, in direction cosines.
void DrawDirections(Figure& figure, const TraceResult& r) {
  Grid grid;
  grid.nx = grid.ny = r.window.cells;
  grid.values.assign(r.tallies.picture.begin(), r.tallies.picture.end());
  double peak = 1;
  for (double c : grid.values) peak = std::max(peak, c);
  const PictureWindow& w = r.window;
  const Rect map{100, 90, 470, 470};
  const Axis ax{w.x0, w.x0 + w.width, "direction cosine x"}, ay{w.y0, w.y0 + w.width, "direction cosine y"};
  figure.Heatmap(map, ax, ay, grid, 1, peak, true, "rays per cell (logarithmic)");
  // The rim of the unit disc, beyond which no direction lies, where the
  // window reaches it.
  const bool rim = RimInWindow(w);
  if (rim) {
    Curve circle{{}, {}, kRimColour, "", false};
    for (int i = 0; i <= kRimPoints; ++i) {
      const double a = 2 * kPi * i / kRimPoints;
      circle.x.push_back(std::cos(a));
      circle.y.push_back(std::sin(a));
    }
    figure.Polyline(map, ax, ay, circle, 1.5);
  }
  const std::string lastPercent = DrawLastPercent(figure, map, ax, ay, r);
  // A cross on the specular point, the incoming ray's own direction cosines.
  const double arm = kCrossPixels * w.width / map.w;
  figure.Polyline(map, ax, ay, Curve{{r.k[0] - arm, r.k[0] + arm}, {r.k[1], r.k[1]}, kSpecularColour, "", false}, 2);
  figure.Polyline(map, ax, ay, Curve{{r.k[0], r.k[0]}, {r.k[1] - arm, r.k[1] + arm}, kSpecularColour, "", false}, 2);
  figure.Text(std::string("scattered directions (angle space); red cross: specular β0") +
                  (rim ? "; grey: the unit disc's rim" : ""),
              map.x, map.y - 10, 13);
  if (!lastPercent.empty()) figure.Text(lastPercent, 30, kLastPercentLineY, 12);
}

// The right of the picture: the scatter angle's distribution, observed,
// expected from the tables and, when given, the source model's; under it
// what the curves are too close to show, observed minus expected, with the
// band the scatter-angle test allows a correct plug-in.
void DrawAngles(Figure& figure, const TraceResult& r, const SourceComparison* source) {
  const TraceAngleCurves angles = AngleCurvesOf(r, source);
  std::vector<Curve> curves = {Curve{angles.angle, angles.observed, kObservedColour, "observed", false},
                               Curve{angles.angle, angles.expected, kExpectedColour, "expected from the tables", true}};
  if (source != nullptr) {
    curves.push_back(Curve{angles.angle, angles.source, kSourceColour, "source model (" + source->model + ")", true});
  }
  const double top = angles.angle.back();
  const Rect cdf{780, 90, 460, 290};
  figure.Lines(cdf, Axis{0, top, ""}, Axis{0, 1, "fraction of accepted rays below"}, curves);
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 10, 13);

  Curve residual{curves[0].x, {}, kObservedColour, "", false};
  double largest = 0;
  for (std::size_t i = 0; i < residual.x.size(); ++i) {
    residual.y.push_back(curves[0].y[i] - curves[1].y[i]);
    largest = std::max(largest, std::fabs(residual.y.back()));
  }
  const double bound = r.verdict.angleBound;
  double reach = std::max(largest, std::isfinite(bound) ? bound : 0.0) * kResidualHeadroom;
  if (!(reach > 0)) reach = 0.01;  // no rays, or a perfect match of no width: some scale all the same
  const Rect below{780, 440, 460, 120};
  const Axis residualAxis{-reach, reach, "difference", RoundStep(2 * reach, 3)};
  if (std::isfinite(bound) && bound > 0) figure.Band(below, residualAxis, -bound, bound, kBandColour);
  figure.Lines(below, Axis{0, top, "scatter angle from the incoming ray (degrees)"}, residualAxis, {residual});
  // Without accepted rays there is no test, and so no band.
  figure.Text(bound > 0 ? fmt::format("observed minus expected; shaded: the angle test's bound, ±{:.2g}", bound)
                        : std::string("observed minus expected (no rays accepted, no test)"),
              below.x, below.y - 10, 13);
}

// The right of the picture: log BSDF against log |beta - beta0|, of the
// rays counted in rings, of the tables exactly and, when given, of the
// source model, over the distances the tables and the rays reach.
void DrawBsdf(Figure& figure, const TraceResult& r, const SourceComparison* source) {
  const Rect panel{1330, 90, 440, 470};
  std::vector<BsdfLine> lines = {
      BsdfLineOf(RaysBsdf(r.bsdf, r.tallies.ringCounts, r.tallies.ringRhoSums), kObservedColour, "observed (rays in rings)",
             false),
      BsdfLineOf(r.bsdf.tables, kExpectedColour, "expected from the tables", true)};
  if (source != nullptr) {
    lines.push_back(BsdfLineOf(source->bsdf, kSourceColour, "source model (" + source->model + ")", true));
    lines.back().withinOthers = true;
  }
  const std::string unit = r.bsdf.perUnitScatter ? "log10 BSDF per unit of scatter (1/sr)" : "log10 BSDF (1/sr)";
  BsdfPanel(figure, panel, lines, unit);
  figure.Text("BSDF around the specular point, averaged in rings", panel.x, panel.y - 10, 13);
}

// Under both panels, the figures behind the curves, then the verdict.
void DrawNotes(Figure& figure, const TraceResult& r, const SourceComparison* source) {
  constexpr double kLine = 20;
  double y = 648;
  for (const TestResult& t : r.verdict.tests) {
    if (t.key != "angle") continue;
    figure.Text(fmt::format("Scatter angle: largest deviation (KS) {:.2g}; a correct plug-in stays below {:.2g} half the "
                            "time and leaves the shaded band with probability {:.2g}.",
                            t.statistic, r.verdict.angleTypical, r.verdict.testLevel),
                30, y, 13);
    y += kLine;
  }
  if (source != nullptr) {
    const SourceComparison& s = *source;
    figure.Text(fmt::format("From the source model ({}): KS distance of the rays {:.2g} (of the tables {:.2g}), mean angle "
                            "x {:.4f}, rms angle x {:.4f}.",
                            s.model, s.raysDistance, s.tablesDistance, s.raysMeanRatio, s.raysRmsRatio),
                30, y, 13);
    y += kLine;
  }
  figure.Text(r.verdict.headline, 30, y + 6, 13);
}

}  // namespace

// With the rays' BSDF by region the picture is wider: its map stands right
// of the BSDF panel.
constexpr int kPictureWidth = 1820, kWithBsdfMapWidth = 2400, kPictureHeight = 730;
const Rect kBsdfMap{1880, 90, 360, 360};

Figure TracePicture(const TraceResult& r, const SourceComparison* source, const BsdfError* bsdf) {
  const TraceSettings& s = r.settings;
  Figure figure(bsdf ? kWithBsdfMapWidth : kPictureWidth, kPictureHeight);
  figure.Title(fmt::format("TQLN7316 trace: {} rays at incidence {:g}, {:g} degrees (polar, azimuth)",
                           Grouped(r.counts.rays), s.thetaDeg, s.phiDeg),
               30, 32);
  figure.Text(fmt::format("table set {}; {} accepted, {} refused; seeds {} from {}; normal {}", s.dir,
                          Grouped(r.counts.accepted), Grouped(r.counts.rays - r.counts.accepted),
                          s.seeds == SeedMode::kSequential ? "sequential" : "random", s.seed,
                          s.normalZ < 0 ? "-z" : "+z"),
              30, 54, 13);
  DrawDirections(figure, r);
  DrawAngles(figure, r, source);
  DrawBsdf(figure, r, source);
  DrawNotes(figure, r, source);
  if (bsdf) DrawBsdfMap(figure, kBsdfMap, *bsdf, "the rays'", "model");
  return figure;
}

TraceAngleCurves AngleCurvesOf(const TraceResult& r, const SourceComparison* source) {
  const DirectionExpectation& e = r.expectation;
  double top = std::max(e.angles.empty() ? 1.0 : e.AngleQuantile(0.999), r.tallies.AngleQuantile(e, 0.999)) * 1.05;
  if (!(std::isfinite(top) && top > 0)) top = 1;  // no ray binned: an empty plot
  TraceAngleCurves curves;
  for (int i = 0; i <= kCurvePoints; ++i) {
    const double a = top * i / kCurvePoints;
    curves.angle.push_back(a);
    curves.observed.push_back(r.tallies.AngleCdf(e, a));
    curves.expected.push_back(e.AngleCdf(a));
    if (source != nullptr) curves.source.push_back(source->Cdf(a));
  }
  return curves;
}

}  // namespace tqln::tool
