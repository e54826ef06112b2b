#include "tools/tqln7316/commands/ImportReport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "host/AtomicWrite.h"
#include "host/TableFile.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/platform/Platform.h"

namespace tqln::tool {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Radial bins: ten a decade of rho from 1e-3 to 2.
constexpr double kRadialLow = 1e-3, kRadialHigh = 2.0;
constexpr int kRadialBinsPerDecade = 10;
// In-plane bins of beta along the plane.
constexpr double kPlaneBin = 0.01;
// Measured samples along the plane further apart than this many times the
// spacing beside them have a hole between them: the curve breaks there.
constexpr double kPlaneHoleSpacing = 3;
// A specular point nearer the origin than this is shown at 0: the axis
// label's last digit.
constexpr double kSpecularAtOrigin = 5e-4;

double Quantile(std::vector<double>& v, double q) {
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }

}  // namespace

double DiscAreaInside(double b0, double r) {
  if (r <= 0) return 0;
  if (r <= 1 - b0) return kPi * r * r;
  if (r >= 1 + b0) return kPi;
  // The lens of two circles: radius r about a point b0 from the centre of
  // the unit circle.
  const double a1 = std::acos(std::clamp((b0 * b0 + r * r - 1) / (2 * b0 * r), -1.0, 1.0));
  const double a2 = std::acos(std::clamp((b0 * b0 + 1 - r * r) / (2 * b0), -1.0, 1.0));
  const double k = (-b0 + r + 1) * (b0 + r - 1) * (b0 - r + 1) * (b0 + r + 1);
  return r * r * a1 + a2 - 0.5 * std::sqrt(std::max(0.0, k));
}

std::string IncidenceStem(const IncidenceFunction& f) { return fmt::format("incidence_{:g}_{:g}", f.thetaI, f.phiI); }

namespace {

const int kRadialBins = static_cast<int>(std::ceil(std::log10(kRadialHigh / kRadialLow) * kRadialBinsPerDecade));

// The radial bin of rho, or -1 below the first.
int RadialBin(double rho) {
  if (rho < kRadialLow) return -1;
  return std::min(kRadialBins - 1, static_cast<int>(std::floor(std::log10(rho / kRadialLow) * kRadialBinsPerDecade)));
}

// The measured samples' median and 10 % and 90 % values of each bin; NaN
// where a bin has none.
void AddSampleSpread(const IncidenceFunction& f, RadialCurve& c) {
  std::vector<std::vector<double>> values(static_cast<std::size_t>(kRadialBins));
  for (const LobeFitPoint& p : f.points) {
    const int b = RadialBin(p.rho);
    if (b >= 0) values[static_cast<std::size_t>(b)].push_back(p.bsdf);
  }
  for (std::vector<double>& v : values) {
    c.samples.push_back(static_cast<long long>(v.size()));
    c.median.push_back(v.empty() ? kNaN : Quantile(v, 0.5));
    c.low.push_back(v.empty() ? kNaN : Quantile(v, 0.1));
    c.high.push_back(v.empty() ? kNaN : Quantile(v, 0.9));
  }
}

// The traced rays of each bin, and the BSDF they stand for: the share of
// the rays over the bin's projected solid angle, times the scatter fraction.
void AddTracedBsdf(const IncidenceFunction& f, const TracedRays* traced, double tis, RadialCurve& c) {
  c.rays.assign(static_cast<std::size_t>(kRadialBins), 0);
  if (traced != nullptr) {
    for (std::size_t i = 0; i < traced->bx.size(); ++i) {
      const int b = RadialBin(Hypot(traced->bx[i] - f.k[0], traced->by[i] - f.k[1]));
      if (b >= 0) ++c.rays[static_cast<std::size_t>(b)];
    }
  }
  const double n = traced != nullptr ? static_cast<double>(traced->bx.size()) : 0;
  const double b0 = Hypot(f.k[0], f.k[1]);
  for (std::size_t i = 0; i < c.lo.size(); ++i) {
    const double area = DiscAreaInside(b0, c.hi[i]) - DiscAreaInside(b0, c.lo[i]);
    const long long r = c.rays[i];
    c.traced.push_back(n > 0 && r > 0 && area > 0 ? tis * static_cast<double>(r) / (n * area) : kNaN);
  }
}

}  // namespace

RadialCurve MakeRadialCurve(const IncidenceFunction& f, const TracedRays* traced, double tis) {
  RadialCurve c;
  for (int i = 0; i < kRadialBins; ++i) {
    c.lo.push_back(kRadialLow * std::pow(10.0, static_cast<double>(i) / kRadialBinsPerDecade));
    c.hi.push_back(std::min(kRadialHigh, kRadialLow * std::pow(10.0, static_cast<double>(i + 1) / kRadialBinsPerDecade)));
    // The fit at the bin's geometric centre.
    c.fit.push_back(FitBsdf(f.fit.model, std::sqrt(c.lo.back() * c.hi.back())));
  }
  AddSampleSpread(f, c);
  AddTracedBsdf(f, traced, tis, c);
  return c;
}

PlaneSlice MakePlaneSlice(const IncidenceFunction& f, const TracedRays* traced, double tis) {
  PlaneSlice s;
  const int bins = static_cast<int>(std::lround(2 / kPlaneBin));
  const double along0 = f.k[0] * f.planeX + f.k[1] * f.planeY;
  for (int i = 0; i < bins; ++i) {
    s.lo.push_back(-1 + i * kPlaneBin);
    s.hi.push_back(-1 + (i + 1) * kPlaneBin);
    s.fit.push_back(FitBsdf(f.fit.model, std::fabs(-1 + (i + 0.5) * kPlaneBin - along0)));
  }
  s.rays.assign(static_cast<std::size_t>(bins), 0);
  const double n = traced != nullptr ? static_cast<double>(traced->bx.size()) : 0;
  if (traced != nullptr) {
    for (std::size_t i = 0; i < traced->bx.size(); ++i) {
      const double along = traced->bx[i] * f.planeX + traced->by[i] * f.planeY;
      const double across = -traced->bx[i] * f.planeY + traced->by[i] * f.planeX;
      if (std::fabs(across) >= kPlaneStrip) continue;
      const int b = std::clamp(static_cast<int>(std::floor((along + 1) / kPlaneBin)), 0, bins - 1);
      ++s.rays[static_cast<std::size_t>(b)];
    }
  }
  for (int i = 0; i < bins; ++i) {
    const long long r = s.rays[static_cast<std::size_t>(i)];
    // The strip's cells near the rim reach beyond the unit disc; those are
    // left out rather than given a share of their area.
    const double x = std::max(std::fabs(s.lo[static_cast<std::size_t>(i)]), std::fabs(s.hi[static_cast<std::size_t>(i)]));
    const bool whole = x * x + kPlaneStrip * kPlaneStrip <= 1;
    const double area = kPlaneBin * 2 * kPlaneStrip;
    s.traced.push_back(n > 0 && r > 0 && whole ? tis * static_cast<double>(r) / (n * area) : kNaN);
  }
  s.samples.assign(static_cast<std::size_t>(bins), 0);
  std::vector<double> sums(static_cast<std::size_t>(bins), 0.0);
  for (const auto& [along, bsdf] : f.planeSamples) {
    const auto b = static_cast<std::size_t>(std::clamp(static_cast<int>(std::floor((along + 1) / kPlaneBin)), 0, bins - 1));
    ++s.samples[b];
    sums[b] += bsdf;
  }
  for (int i = 0; i < bins; ++i) {
    const long long k = s.samples[static_cast<std::size_t>(i)];
    s.measured.push_back(k > 0 ? sums[static_cast<std::size_t>(i)] / static_cast<double>(k) : kNaN);
  }
  return s;
}

namespace {

std::string RadialCsv(const RadialCurve& radial) {
  std::string csv = "rho_lo,rho_hi,samples,measured_median,measured_p10,measured_p90,fit,rays,traced\n";
  for (std::size_t i = 0; i < radial.lo.size(); ++i) {
    csv += fmt::format("{:.6g},{:.6g},{},{:.6g},{:.6g},{:.6g},{:.6g},{},{:.6g}\n", radial.lo[i], radial.hi[i],
                       radial.samples[i], radial.median[i], radial.low[i], radial.high[i], radial.fit[i], radial.rays[i],
                       radial.traced[i]);
  }
  return csv;
}

std::string PlaneCsv(const PlaneSlice& slice) {
  // The measured columns come last: a reader of the first five keeps working.
  std::string csv = "beta_lo,beta_hi,fit,rays,traced,samples,measured\n";
  for (std::size_t i = 0; i < slice.lo.size(); ++i) {
    csv += fmt::format("{:.6g},{:.6g},{:.6g},{},{:.6g},{},{:.6g}\n", slice.lo[i], slice.hi[i], slice.fit[i],
                       slice.rays[i], slice.traced[i], slice.samples[i], slice.measured[i]);
  }
  return csv;
}

// The range of log10 BSDF both panels show: every sample drawn (those of
// the fit and those in the plane of incidence, the lowest value measured
// among them) and the fit's, with a margin, in whole decades.
std::pair<double, double> BsdfDecades(const IncidenceFunction& f, const RadialCurve& radial) {
  double yLo = HUGE_VAL, yHi = -HUGE_VAL;
  const auto take = [&](double bsdf) {
    if (!(bsdf > 0 && std::isfinite(bsdf))) return;  // no logarithm to draw
    yLo = std::min(yLo, std::log10(bsdf));
    yHi = std::max(yHi, std::log10(bsdf));
  };
  for (const LobeFitPoint& p : f.points) take(p.bsdf);
  for (const auto& sample : f.planeSamples) take(sample.second);
  for (double v : radial.fit) {
    yLo = std::min(yLo, std::log10(v));
    yHi = std::max(yHi, std::log10(v));
  }
  return {std::floor(yLo - 0.2), std::ceil(yHi + 0.2)};
}

// The samples as a density of points over log rho and log BSDF (white
// where there are none).
void DrawSampleDensity(Figure& figure, const Rect& panel, const Axis& ax, const Axis& ay, const IncidenceFunction& f) {
  Grid density;
  density.nx = 140;
  density.ny = 120;
  density.values.assign(static_cast<std::size_t>(density.nx * density.ny), 0.0);
  for (const LobeFitPoint& p : f.points) {
    if (!(p.rho > 0)) continue;
    const int ix = static_cast<int>((std::log10(p.rho) - ax.lo) / (ax.hi - ax.lo) * density.nx);
    const int iy = static_cast<int>((std::log10(p.bsdf) - ay.lo) / (ay.hi - ay.lo) * density.ny);
    if (ix >= 0 && ix < density.nx && iy >= 0 && iy < density.ny) density.at(ix, iy) += 1;
  }
  double most = 1;
  for (double v : density.values) most = std::max(most, v);
  figure.Heatmap(panel, ax, ay, density, 1, most, true, "measured samples per cell");
}

// log10 of a binned BSDF: not a number for a bin without a value, which
// breaks the curve there rather than bridging the bin.
double LogOrGap(double bsdf) { return std::isfinite(bsdf) && bsdf > 0 ? std::log10(bsdf) : kNaN; }

bool AnyFinite(const std::vector<double>& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Left: log BSDF against log rho, the fit and the traced BSDF over the samples.
void DrawRadialPanel(Figure& figure, const Axis& ay, const IncidenceFunction& f, const RadialCurve& radial) {
  const Rect left{90, 70, 560, 470};
  const Axis ax{std::log10(kRadialLow), std::log10(kRadialHigh), "log10 |β − β0| (direction cosines)"};
  DrawSampleDensity(figure, left, ax, ay, f);
  std::vector<Curve> curves;
  Curve fit{{}, {}, {0.85, 0.2, 0.1}, fmt::format("fit ({})", ModelName(f.fit.model.kind)), false};
  Curve traced{{}, {}, {0.1, 0.1, 0.1}, "traced (plug-in)", true};
  for (std::size_t i = 0; i < radial.lo.size(); ++i) {
    const double x = 0.5 * (std::log10(radial.lo[i]) + std::log10(radial.hi[i]));
    fit.x.push_back(x);
    fit.y.push_back(std::log10(radial.fit[i]));
    traced.x.push_back(x);
    traced.y.push_back(LogOrGap(radial.traced[i]));
  }
  curves.push_back(fit);
  if (AnyFinite(traced.y)) curves.push_back(traced);
  figure.CurvesOver(left, ax, ay, curves);
}

// Whether samples i and i + 1 along the plane have a hole between them.
bool PlaneSampleHole(const std::vector<std::pair<double, double>>& samples, std::size_t i, double specular) {
  const double a = samples[i].first, b = samples[i + 1].first;
  // The specular beam: its core is always the fit's, never measured.
  if (a < specular && specular < b) return true;
  double beside = 0;
  if (i > 0) beside = std::max(beside, a - samples[i - 1].first);
  if (i + 2 < samples.size()) beside = std::max(beside, samples[i + 2].first - b);
  // Two samples at one place say nothing of the spacing; no hole is seen there.
  return beside > 0 && b - a > kPlaneHoleSpacing * beside;
}

// Right: the plane of incidence, the measurement over the fit, so that both
// show where they agree. The measured curve breaks where samples are
// missing, the specular beam's core above all, which the fit alone fills.
void DrawPlanePanel(Figure& figure, const Axis& ay, const IncidenceFunction& f, const PlaneSlice& slice) {
  const Rect right{890, 70, 560, 470};
  const double specular = f.k[0] * f.planeX + f.k[1] * f.planeY;
  // At normal incidence the specular point is the origin, on neither side.
  const std::string where = std::fabs(specular) < kSpecularAtOrigin ? "0" : fmt::format("{:+.3f}", specular);
  const Axis px{-1, 1, "β along the plane of incidence (the specular point β0 at " + where + ")"};
  Curve measured{{}, {}, {0.15, 0.45, 0.85}, f.planeSamples.empty() ? "measured (none in the plane)" : "measured", false};
  for (std::size_t i = 0; i < f.planeSamples.size(); ++i) {
    if (i > 0 && PlaneSampleHole(f.planeSamples, i - 1, specular)) {
      measured.x.push_back(kNaN);
      measured.y.push_back(kNaN);
    }
    measured.x.push_back(f.planeSamples[i].first);
    measured.y.push_back(std::log10(f.planeSamples[i].second));
  }
  Curve planeFit{{}, {}, {0.85, 0.2, 0.1}, "fit", false};
  Curve planeTraced{{}, {}, {0.1, 0.1, 0.1}, "traced (plug-in)", true};
  for (std::size_t i = 0; i < slice.lo.size(); ++i) {
    const double x = 0.5 * (slice.lo[i] + slice.hi[i]);
    planeFit.x.push_back(x);
    planeFit.y.push_back(std::log10(slice.fit[i]));
    planeTraced.x.push_back(x);
    planeTraced.y.push_back(LogOrGap(slice.traced[i]));
  }
  std::vector<Curve> plane;
  plane.push_back(planeFit);
  if (AnyFinite(planeTraced.y)) plane.push_back(planeTraced);
  plane.push_back(measured);
  figure.Lines(right, px, ay, plane);
}

}  // namespace

Figure IncidencePicture(const IncidenceFunction& f, const RadialCurve& radial, const PlaneSlice& slice, long long rays) {
  const auto [yLo, yHi] = BsdfDecades(f, radial);
  Figure figure(1500, 620);
  const std::string traced = rays > 0 ? fmt::format("measurement, fit and {} rays through the plug-in", Grouped(rays))
                                      : std::string("measurement and fit (no rays traced)");
  figure.Title(fmt::format("Incidence theta {:g}, phi {:g}: {}", f.thetaI, f.phiI, traced), 40, 34);
  const Axis ay{yLo, yHi, "log10 BSDF  (1/sr)"};
  DrawRadialPanel(figure, ay, f, radial);
  DrawPlanePanel(figure, ay, f, slice);
  const std::string samples =
      f.inPlane ? std::string("in-plane data: the BSDF is taken as a function of |β − β0|")
                : fmt::format("{} samples, fit residual {:.1f} % rms", Grouped(static_cast<long long>(f.points.size())),
                              100 * f.fit.rmsLog);
  figure.Text(samples + "; β: the scattered direction on the surface, β0: the specular one", 90, 600, 13);
  return figure;
}

namespace {

// One incidence's line of summary.csv: what was read, fitted and traced.
std::string SummaryLine(const IncidenceFunction& f, const IncidenceTrace& trace, double tablesTis) {
  const MeasuredIncidence& m = *f.source;
  const ModelParameters& lm = f.fit.model;
  const bool hs = lm.kind == ModelKind::kHarveyShack;
  return fmt::format("\"{}\",{:g},{:g},{},{},{},{},{},{:.6g},{},{},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},"
                     "{:.6g},{:.6g},{:.6g},{:.6g},{},{:.6g},{:.6g}\n",
                     m.file, f.thetaI, f.phiI, m.samples.size() + static_cast<std::size_t>(m.SkippedCount()), f.used,
                     m.SkippedCount(), f.otherSide, f.inCore, f.coreDeg, f.inPlane ? 1 : 0, ModelName(lm.kind),
                     hs ? lm.b0 : lm.a, hs ? lm.l : lm.b, hs ? lm.s : lm.g, FloorBsdf(lm), f.fit.rmsLog, f.fitShare,
                     f.dataCoverage, f.tis, f.fitTis, tablesTis, f.specularReflectance, trace.traced ? trace.rays.calls : 0,
                     trace.traced ? trace.ks.distance : NAN,
                     trace.traced ? stats::KolmogorovSmirnovCriticalValue(trace.ks.count, 0.5) : NAN);
}

constexpr char kSummaryHeader[] =
    "file,theta_i,phi_i,samples,used,skipped,other_side,in_core,core_deg,in_plane,fit,b0_or_A,l_or_B,s_or_g,"
    "floor,rms_log,fit_share,data_coverage,tis_measured,tis_fit,tis_tables,specular_reflectance,rays,ks,ks_median\n";

// The nearest of `dir` and the folders above it that is there: where the
// report's files wait under temporary names until its folder is made.
// Throws std::runtime_error when that is a file.
fs::path NearestFolder(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec).lexically_normal();
  for (;;) {
    std::error_code missing;  // set for a name that isn't there
    if (fs::exists(fs::status(p, missing)) || p == p.parent_path() || p.empty()) break;
    p = p.parent_path();
  }
  if (!fs::is_directory(p, ec)) {
    throw std::runtime_error(fmt::format("The report can't be written to {}: {} is a file, not a folder.", dir,
                                         p.string()));
  }
  return p;
}

// The outermost of `dir` and the folders above it that aren't there; empty
// when `dir` is.
fs::path OutermostMissing(const fs::path& dir) {
  std::error_code ec;
  fs::path outermost;
  for (fs::path p = fs::absolute(dir, ec).lexically_normal(); !ec && !p.empty(); p = p.parent_path()) {
    std::error_code missing;
    if (fs::exists(fs::symlink_status(p, missing))) break;
    outermost = p;
    if (p == p.parent_path()) break;
  }
  return outermost;
}

}  // namespace

PictureFormat ReportPictureFormat(const std::string& asked, bool pngAvailable) {
  if (asked == "svg") return PictureFormat::kSvg;
  if (asked == "png" && !pngAvailable) {
    throw std::invalid_argument(
        "This build of the tool draws no PNG (it has no cairo): give --report-format svg, whose pictures any web browser "
        "shows.");
  }
  if (asked == "png") return PictureFormat::kPng;
  // Not chosen: what the build draws best.
  return pngAvailable ? PictureFormat::kPng : PictureFormat::kSvg;
}

ImportReportFiles::ImportReportFiles(const std::string& dir, PictureFormat format, const std::string& tableRoot)
    : dir_(dir), format_(format) {
  if (dir_.empty()) return;
  RefuseInsideTableFolder(dir_, tableRoot, {"The report", "folder", "--report", "report"});
  // Nor among another set's tables.
  const std::string refusal = host::TableFileRefusal(fs::path(dir_) / "summary.csv");
  if (!refusal.empty()) throw std::runtime_error(fmt::format("The report can't be written to {}: {}.", dir_, refusal));
  // A folder that isn't there is made only when the report lands, so that
  // a run that fails or is interrupted leaves none; until then its files
  // wait in the nearest folder that is.
  staging_ = NearestFolder(dir_);
  if (!host::TableFileRefusal(staging_ / "summary.csv").empty()) {
    throw std::runtime_error(fmt::format("The report can't be written to {}: it would be made in {}, which holds "
                                         "table files; write it elsewhere.",
                                         dir_, staging_.string()));
  }
  // Whether the folder takes files shows at once in these two.
  summary_ = &OpenFile("summary.csv");
  nodes_ = &OpenFile("nodes.csv");
  text_ = &OpenFile("report.txt");
  summary_->Write(kSummaryHeader);
}

OutputFile& ImportReportFiles::OpenFile(const std::string& name) {
  const std::string place = (fs::path(dir_) / name).string();
  OutputFile& file = files_.emplace_back(place, PlacedOutput("report", "report"));
  std::string reason = host::TableFileRefusal(place);
  std::error_code ignored;
  if (reason.empty() && fs::is_directory(place, ignored)) reason = place + " is a directory";
  if (reason.empty()) file.file().temporary().Create(staging_ / name, reason);
  if (!reason.empty()) {
    files_.pop_back();
    throw std::runtime_error(fmt::format("The report can't be written: {}.", reason));
  }
  return file;
}

void ImportReportFiles::Writing(const std::function<void()>& what) const {
  try {
    what();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("The report can't be written to {}: {}.", dir_, e.what()));
  }
}

void ImportReportFiles::Open(const std::vector<IncidenceFunction>& incidences) {
  if (dir_.empty()) return;
  const std::string suffix = format_ == PictureFormat::kPng ? ".png" : ".svg";
  for (const IncidenceFunction& f : incidences) {
    const std::string stem = IncidenceStem(f);
    incidences_[&f] = {&OpenFile(stem + suffix), &OpenFile(stem + "_radial.csv"), &OpenFile(stem + "_plane.csv")};
  }
}

void ImportReportFiles::Add(const IncidenceFunction& f, const IncidenceTrace& trace, double tablesTis) {
  if (dir_.empty()) return;
  const IncidenceFiles& files = incidences_.at(&f);
  const TracedRays* traced = trace.traced ? &trace.rays : nullptr;
  const RadialCurve radial = MakeRadialCurve(f, traced, tablesTis);
  const PlaneSlice slice = MakePlaneSlice(f, traced, tablesTis);
  Writing([&] {
    files.radial->Write(RadialCsv(radial));
    files.plane->Write(PlaneCsv(slice));
    files.picture->Write(IncidencePicture(f, radial, slice, trace.traced ? trace.rays.calls : 0));
    summary_->Write(SummaryLine(f, trace, tablesTis));
  });
}

void ImportReportFiles::Commit(const std::string& nodesCsv, const std::string& text, std::ostream& out) {
  if (dir_.empty()) return;
  Writing([&] {
    nodes_->Write(nodesCsv);
    text_->Write(text);
    // Every file written out before the first is put in place: a full disk
    // shows here, with nothing replaced.
    for (OutputFile& file : files_) {
      if (std::fflush(file.stream()) != 0) throw std::runtime_error(file.place() + ": " + host::SystemReason(errno));
    }
    // The folder and the renames with no interrupt between them. Should a
    // rename fail, a folder made here goes again with what landed in it; in
    // a folder that was there, what landed before stays.
    host::UninterruptedSection section;
    const fs::path made = OutermostMissing(dir_);
    auto unmake = [&] {
      std::error_code ignored;
      if (!made.empty()) fs::remove_all(made, ignored);
    };
    std::error_code ec;
    fs::create_directories(dir_, ec);
    // A link that leads nowhere is made no folder, and says no error.
    if (!ec && !fs::is_directory(dir_, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      unmake();
      throw std::runtime_error(fmt::format("the folder can't be made: {}", ec.message()));
    }
    for (OutputFile& file : files_) {
      std::string reason;
      if (!file.file().temporary().Commit(file.place(), reason)) {
        unmake();
        throw std::runtime_error(reason);
      }
    }
  });
  out << fmt::format("Report written to {}.\n", dir_);
}

}  // namespace tqln::tool
