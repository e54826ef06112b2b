#include "tools/tqln7316/commands/TraceCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "plugin/ScatterCall.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"
#include "host/AtomicWrite.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/figures/Progress.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/synthesis/SourceComparison.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/analysis/Trace.h"
#include "tools/tqln7316/analysis/TraceStatistics.h"

namespace tqln::tool {

using host::AtomicFile;
using host::OpenOutputFile;
using host::SystemReason;
using host::TemporaryFile;
namespace {

using nlohmann::json;

constexpr double kQuantileLevels[] = {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99, 1.0};
constexpr int kPictureCells = 240;
constexpr int kCurvePoints = 400;

// Every ray as a CSV row, written by each worker to a file of its own in the
// CSV's folder and joined in ray order at the end.
class CsvChunk {
 public:
  void Start(std::FILE* out) { out_ = out; }
  void Write(long long index, const RayRecord& r, const DirectionFrame& frame) {
    if (out_ == nullptr || failed_ != 0) return;
    int written;
    if (r.result == kCallSucceeded && std::isfinite(r.direction[0])) {
      const double angle = frame.Angle(r.direction);
      const std::string azimuth = angle >= kAxisAngle ? fmt::format("{:.12g}", frame.Azimuth(r.direction)) : "";
      written = std::fprintf(out_, "%lld,%.0f,%d,%d,%.17g,%.17g,%.17g,%.12g,%s\n", index, r.seed, r.result, r.table,
                             r.direction[0], r.direction[1], r.direction[2], angle, azimuth.c_str());
    } else {
      written = std::fprintf(out_, "%lld,%.0f,%d,%d,%.17g,%.17g,%.17g,,\n", index, r.seed, r.result, r.table,
                             r.direction[0], r.direction[1], r.direction[2]);
    }
    if (written < 0) failed_ = errno;
  }
  int failed() const { return failed_; }

 private:
  std::FILE* out_ = nullptr;
  int failed_ = 0;
};

class TraceSink : public RaySink {
 public:
  TraceSink(TallySink tally, const DirectionFrame& frame) : tally_(std::move(tally)), frame_(frame) {}
  void Add(long long index, const RayRecord& ray) override {
    tally_.Add(index, ray);
    if (wide_) wide_->Add(index, ray);
    csv_.Write(index, ray, frame_);
  }
  TallySink& tally() { return tally_; }
  CsvChunk& csv() { return csv_; }
  // With --model, the rays from 50 degrees on by band of scatter angle.
  void CountWide() { wide_.emplace(frame_); }
  const std::optional<WideAzimuthTally>& wide() const { return wide_; }

 private:
  TallySink tally_;
  CsvChunk csv_;
  const DirectionFrame& frame_;
  std::optional<WideAzimuthTally> wide_;
};

// The CSV: a header and worker 0's rows in the file renamed at the end,
// the other workers' rows in temporaries appended to it in order.
struct CsvOutput {
  AtomicFile file;
  std::vector<std::unique_ptr<TemporaryFile>> chunks;  // for workers 1 and on
};

bool FinishCsv(CsvOutput& csv, const std::vector<TraceSink*>& sinks, std::string& error) {
  for (std::size_t w = 0; w < sinks.size(); ++w) {
    if (const int failed = sinks[w]->csv().failed(); failed != 0) {
      error = fmt::format("{} could not be written: {}", csv.file.place().string(), SystemReason(failed));
      return false;
    }
  }
  for (auto& chunk : csv.chunks) {
    std::string reason;
    if (!csv.file.temporary().Append(*chunk, reason)) {
      error = fmt::format("{} could not be written: {}", csv.file.place().string(), reason);
      return false;
    }
    chunk->Discard();
  }
  return csv.file.Commit(error);
}

bool WritePlot(AtomicFile& file, const TraceOptions& o, const TraceCounts& counts, const PictureWindow& window,
               const DirectionExpectation& e, const TraceTallies& t, const TraceVerdict& v,
               const std::optional<SourceComparison>& source, std::string& error) {
  Figure figure(1280, 664);
  figure.Title(fmt::format("TQLN7316 trace: {} rays at incidence {:g}, {:g} degrees (polar, azimuth)", Grouped(counts.rays),
                           o.ray.ThetaDeg(), o.ray.PhiDeg()),
               30, 32);
  figure.Text(fmt::format("table set {}; {} accepted, {} refused; seeds {} from {}; normal {}", o.ray.dir,
                          Grouped(counts.accepted), Grouped(counts.rays - counts.accepted), o.ray.seeds, o.ray.seed,
                          o.ray.normal),
              30, 54, 13);
  Grid grid;
  grid.nx = grid.ny = window.cells;
  grid.values.assign(t.picture.begin(), t.picture.end());
  double peak = 1;
  for (double c : grid.values) peak = std::max(peak, c);
  const Rect map{100, 90, 470, 470};
  figure.Heatmap(map, Axis{window.x0, window.x0 + window.width, "direction cosine x"},
                 Axis{window.y0, window.y0 + window.width, "direction cosine y"}, grid, 1, peak, true,
                 "rays per cell (logarithmic)");
  figure.Text("scattered directions (angle space)", map.x, map.y - 10, 13);

  const double top = std::max(e.angles.empty() ? 1.0 : e.AngleQuantile(0.999), t.AngleQuantile(e, 0.999)) * 1.05;
  std::vector<Curve> curves;
  Curve seen{{}, {}, {0.10, 0.35, 0.75}, "observed", false};
  Curve expected{{}, {}, {0.85, 0.30, 0.10}, "expected from the tables", true};
  for (int i = 0; i <= kCurvePoints; ++i) {
    const double a = top * i / kCurvePoints;
    seen.x.push_back(a);
    seen.y.push_back(t.AngleCdf(e, a));
    expected.x.push_back(a);
    expected.y.push_back(e.AngleCdf(a));
  }
  curves.push_back(seen);
  curves.push_back(expected);
  if (source) {
    Curve model{{}, {}, {0.15, 0.60, 0.25}, "source model (" + source->model + ")", true};
    for (int i = 0; i <= kCurvePoints; ++i) {
      const double a = top * i / kCurvePoints;
      model.x.push_back(a);
      model.y.push_back(source->Cdf(a));
    }
    curves.push_back(model);
  }
  const Rect cdf{780, 90, 460, 470};
  figure.Lines(cdf, Axis{0, std::isfinite(top) && top > 0 ? top : 1, "scatter angle from the incoming ray (degrees)"},
               Axis{0, 1, "fraction of accepted rays below"}, curves);
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 10, 13);
  for (const TestResult& r : v.tests) {
    if (r.key != "angle") continue;
    figure.Text(fmt::format("largest deviation (KS) {:.2g}; a correct plug-in: below {:.2g} half the time", r.statistic,
                            v.angleTypical),
                cdf.x + 10, cdf.y + 20, 12);
  }
  if (source) {
    figure.Text(fmt::format("from the source model: KS {:.2g} (tables {:.2g}), mean x {:.4f}, rms x {:.4f}",
                            source->raysDistance, source->tablesDistance, source->raysMeanRatio, source->raysRmsRatio),
                cdf.x + 10, cdf.y + 38, 12);
  }
  // Below the axis labels, clear of them.
  figure.Text(v.headline, 30, 640, 13);
  return figure.Write(file.stream(), o.plot, error) && file.Commit(error);
}

std::string TestFigure(const TestResult& r) {
  if (r.method == "chi-square") return fmt::format("chi-square {:.4g} on {:g} degrees of freedom", r.statistic, r.expected);
  if (r.method == "binomial") {
    return fmt::format("{} of {} ({:.3g} expected)", Grouped(static_cast<long long>(r.statistic)),
                       Grouped(static_cast<long long>(r.rays)), r.expected);
  }
  return fmt::format("distance {:.3g} over {} rays", r.statistic, Grouped(static_cast<long long>(r.rays)));
}

std::string BandFigure(const AzimuthBandComparison& b) {
  return fmt::format("{:.3g} over {} rays (bound {:.3g})", b.raysDistance, Grouped(static_cast<long long>(b.rays)),
                     b.bound);
}

// The azimuth against the model, band by band, and whose the difference is.
void PrintSourceAzimuths(const SourceComparison& c, bool raysFollowTables, std::ostream& out) {
  out << "Azimuth against the model, per band of scatter angle (KS distance of the accepted rays' azimuths from the\n"
         "model's; a draw of as many rays from the model itself stays below the bound but once in a million):\n";
  if (c.bandsBelow50 > 0) {
    const AzimuthBandComparison& w = c.worstBelow50;
    out << fmt::format("  per degree below 50 degrees, {} bands: nearest its bound [{:g}, {:g}), {}; the tables' own "
                       "{:.3g};\n",
                       c.bandsBelow50, w.lo, w.hi, BandFigure(w), w.tablesDistance);
  }
  for (const AzimuthBandComparison& b : c.wideBands) {
    out << fmt::format("  {:g} to {:g} degrees: {}{};\n", b.lo, b.hi, BandFigure(b), b.Beyond() ? ", beyond" : "");
  }
  if (c.pooledFrom50.rays > 0) {
    out << fmt::format("  every ray of 50 degrees and more, pooled: {}.\n", BandFigure(c.pooledFrom50));
  }
  switch (c.departure) {
    case AzimuthDeparture::kNone:
      out << "  Within the spread of the rays' number in every band.\n";
      break;
    case AzimuthDeparture::kFormat:
      out << (raysFollowTables
                  ? "  The difference is the format's: from 50 degrees on one row of the grid serves every angle, with "
                    "the model's azimuths\n  pooled over them, and the rays follow the tables (the tests above pass).\n"
                  : "  From 50 degrees on one row of the grid serves every angle, but the rays do not follow the tables "
                    "(a test above fails):\n  not the format's alone.\n");
      break;
    case AzimuthDeparture::kBelow50:
      out << "  Below 50 degrees the tables hold each degree's azimuths, and the rays depart from the model's there: "
             "not the format's\n  (a model other than the tables', or the blend of neighbours between nodes).\n";
      break;
  }
}

void PrintSource(const SourceComparison& c, bool raysFollowTables, std::ostream& out) {
  out << fmt::format("Against the {} model the tables were built from, at this incidence:\n", c.model);
  out << fmt::format("  the tables' own distribution: KS distance {:.3g}, mean angle x {:.5f}, rms angle x {:.5f};\n",
                     c.tablesDistance, c.tablesMeanRatio, c.tablesRmsRatio);
  out << fmt::format("  the {} accepted rays:          KS distance {:.3g}, mean angle x {:.5f}, rms angle x {:.5f}.\n",
                     Grouped(static_cast<long long>(c.rays)), c.raysDistance, c.raysMeanRatio, c.raysRmsRatio);
  out << "  (Between grid nodes the tables blend their four neighbours, which the model does not; the rays' figure\n"
         "  adds the statistical spread of their number to the tables'.)\n";
  PrintSourceAzimuths(c, raysFollowTables, out);
}

nlohmann::json BandJson(const AzimuthBandComparison& b) {
  nlohmann::json j = {{"from", b.lo}, {"to", b.hi}, {"rays", b.rays}, {"ksDistance", b.raysDistance}, {"bound", b.bound}};
  if (!std::isnan(b.tablesDistance)) j["tablesKsDistance"] = b.tablesDistance;
  return j;
}

void PrintText(const TraceOptions& o, const TraceCounts& counts, unsigned threads, const IncidenceCell& cell,
               const DirectionExpectation& e, const TraceTallies& t, const TraceVerdict& v, std::ostream& out) {
  const long long n = counts.rays, refused = n - counts.accepted;
  out << fmt::format("Traced {} rays at incidence {:g} degrees polar, {:g} degrees azimuth (folded azimuth {:.4g}) on {} "
                     "threads in {:.3f} s: {:.3g} million rays per second.\n",
                     n, o.ray.ThetaDeg(), o.ray.PhiDeg(), cell.incidence.azimuth, threads, counts.seconds,
                     static_cast<double>(n) / counts.seconds / 1e6);
  out << fmt::format("Accepted {} ({:.2f}%), refused {} ({:.2f}%): {} found no table for the incidence, {} ran out of "
                     "attempts in the sampler.\n",
                     counts.accepted, 100.0 * static_cast<double>(counts.accepted) / static_cast<double>(n), refused,
                     100.0 * static_cast<double>(refused) / static_cast<double>(n), counts.refusedByChoice,
                     counts.refusedBySampler);
  if (counts.refusedBySampler > 0 && o.ray.NormalZ() < 0 && !(e.acceptedShare > 0)) {
    out << "The normal -z points against rays that travel toward +z, so every candidate lies on its far side.\n";
  }
  if (!cell.onGrid) {
    out << "The incidence lies beyond the tables' grid (25 degrees or more, or away from +z): the plug-in refuses every "
           "call.\n";
  } else {
    out << fmt::format("Tables used (the incidence lies in the cell of table {}, fractions {:.4f} polar and {:.4f} "
                       "azimuth):\n",
                       cell.base, cell.fp, cell.fa);
    out << "  table   bilinear weight   rays used   share\n";
    for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
      const NeighbourExpectation& nb = e.neighbours[i];
      out << fmt::format("  {}{} {:15.4f}   {:9}   {:.4f}\n", nb.number, nb.exists ? "    " : " (*)", nb.weight, t.picked[i],
                         static_cast<double>(t.picked[i]) / static_cast<double>(n));
    }
    if (e.refusedByChoiceShare > 0) out << "  (*) not a table of the set: calls that pick it are refused.\n";
    if (std::any_of(e.neighbours.begin(), e.neighbours.end(), [](const NeighbourExpectation& nb) { return nb.badDraws > 0; })) {
      out << fmt::format("Some of these tables give scatter angles or azimuths that are not numbers, on which the sampler "
                         "restarts; run tqln7316 check {}.\n",
                         o.ray.dir);
    }
    if (e.acceptedShare > 0 &&
        std::any_of(e.neighbours.begin(), e.neighbours.end(), [](const NeighbourExpectation& nb) { return nb.belowSurface > 0; })) {
      out << "Some candidates leave on the far side of the surface, and the sampler restarts on them; the expectation "
             "below counts them out, draw by draw.\n";
    }
  }
  if (t.Binned() > 0) {
    out << "Scatter angle from the incoming ray, in degrees:\n  fraction   observed   expected from the tables\n";
    for (double level : kQuantileLevels) {
      out << fmt::format("  {:7.0f}%   {:8.4f}   {:8.4f}\n", 100 * level, t.AngleQuantile(e, level), e.AngleQuantile(level));
    }
  }
  if (!v.tests.empty()) {
    out << fmt::format("Tests of the whole direction against the tables; a correct plug-in fails any of them once in a "
                       "million runs (Bonferroni: each test at p >= {:g} / {} = {:.2g}):\n",
                       v.familyLevel, v.tests.size(), v.testLevel);
    const TestResult* worstBand = nullptr;
    for (const TestResult& r : v.tests) {
      if (r.band >= 0) {
        if (worstBand == nullptr || r.pValue < worstBand->pValue) worstBand = &r;
        if (r.passed) continue;
      }
      out << fmt::format("  {:<48} {:<44} p = {:<9.3g} {}\n", r.name, TestFigure(r), r.pValue, r.passed ? "pass" : "FAIL");
    }
    if (v.bandsTested > 0) {
      out << fmt::format("  azimuth per band of scatter angle: {} tested (at least {} rays each), smallest p = {:.3g} ({}); "
                         "{} with fewer rays not tested\n",
                         Count(v.bandsTested, "band", "bands"), kMinRaysPerTest, worstBand->pValue,
                         worstBand->name.substr(std::string("azimuth at ").size()), v.bandsSkipped);
    }
    out << fmt::format("At {} accepted rays a correct plug-in's scatter-angle distance is below {:.3g} half the time and "
                       "above {:.3g} with probability {:.2g} (exact figures for {} rays and fewer, bounds above).\n",
                       Grouped(static_cast<long long>(t.Binned())), v.angleTypical, v.angleBound, v.testLevel,
                       Grouped(stats::kExactKolmogorovLimit));
  }
  if (!v.seedsNote.empty()) out << v.seedsNote << "\n";
  for (const std::string& reason : v.reasons) out << reason << "\n";
  out << v.headline << "\n";
}

json JsonResults(const TraceOptions& o, const TraceCounts& counts, unsigned threads, const IncidenceCell& cell,
                 const DirectionExpectation& e, const TraceTallies& t, const TraceVerdict& v) {
  json j;
  j["command"] = "trace";
  j["tables"] = o.ray.dir;
  j["incidence"] = {{"polar", o.ray.ThetaDeg()}, {"azimuth", o.ray.PhiDeg()}, {"foldedAzimuth", cell.incidence.azimuth}};
  j["normal"] = o.ray.normal;
  j["seeds"] = o.ray.seeds;
  j["seed"] = o.ray.seed;
  j["threads"] = threads;
  j["rays"] = counts.rays;
  j["seconds"] = counts.seconds;
  j["accepted"] = counts.accepted;
  j["refusedByChoice"] = counts.refusedByChoice;
  j["refusedBySampler"] = counts.refusedBySampler;
  j["onGrid"] = cell.onGrid;
  if (cell.onGrid) j["cell"] = {{"base", cell.base}, {"fp", cell.fp}, {"fa", cell.fa}};
  j["neighbours"] = json::array();
  for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
    const NeighbourExpectation& nb = e.neighbours[i];
    j["neighbours"].push_back({{"table", nb.number},
                               {"exists", nb.exists},
                               {"weight", nb.weight},
                               {"picked", t.picked[i]},
                               {"accepted", t.accepted[i]},
                               {"acceptance", nb.acceptance},
                               {"belowSurface", nb.belowSurface}});
  }
  j["angleQuantiles"] = json::array();
  if (t.Binned() > 0) {
    for (double level : kQuantileLevels) {
      j["angleQuantiles"].push_back(
          {{"fraction", level}, {"observed", t.AngleQuantile(e, level)}, {"expected", e.AngleQuantile(level)}});
    }
  }
  j["tests"] = json::array();
  for (const TestResult& r : v.tests) {
    json test = {{"key", r.key},       {"name", r.name},       {"method", r.method}, {"rays", r.rays},
                 {"statistic", r.statistic}, {"expected", r.expected}, {"p", r.pValue},     {"passed", r.passed}};
    if (r.band >= 0) test["band"] = r.band;
    j["tests"].push_back(test);
  }
  j["familyLevel"] = v.familyLevel;
  j["testLevel"] = v.testLevel;
  j["angleTypical"] = v.angleTypical;
  j["angleBound"] = v.angleBound;
  j["verdict"] = {{"passed", v.passed},
                  {"headline", v.headline},
                  {"reasons", v.reasons},
                  {"assumesIndependentSeeds", v.assumesIndependentSeeds},
                  {"seedsNote", v.seedsNote}};
  return j;
}

}  // namespace

CLI::App* AddTraceCommand(CLI::App& app, TraceOptions& o) {
  CLI::App* sub = app.add_subcommand("trace", "Trace rays through the plug-in as the host does and test them against the tables.");
  sub->footer(fmt::format(
      "Tests the tables the calls use against the bilinear weights, the scatter angle against the\n"
      "tables' blend, and the azimuth over all angles and per 1-degree band of the scatter angle\n"
      "(Kolmogorov-Smirnov), all against what the tables give exactly. Exit status 1 when a test fails\n"
      "(a correct plug-in fails one once in a million runs), when fewer than {} rays are accepted, and\n"
      "when every call is refused. The tests assume independent seeds, as --seeds random gives them.\n"
      "Memory stays the same whatever --rays is. The plug-in loads its table set once per process.\n"
      "With --model and the model options that make-tables was given, the rays and the tables are also\n"
      "compared with that model at the incidence (KS distance, mean and rms angle), and the picture shows it;\n"
      "so is the azimuth, per degree of scatter angle below 50 and per 10 degrees from 50 on, where one row\n"
      "serves every angle: a difference there while the rays follow the tables is the format's.\n"
      "Example: tqln7316 trace tables --incidence 12.5,40 --rays 1e6 --plot trace.svg",
      kMinRaysPerTest));
  AddRayOptions(sub, o.ray,
                kIncidenceOption | kNormalOption | kSeedOption | kSeedsOption | kPluginOption | kThreadsOption | kJsonOption);
  // The model options of make-tables, all optional: given, the rays are also
  // compared with the model the tables were built from.
  AddModelOptions(*sub, o.source, false);
  sub->add_option("--rays", o.rays, "Number of rays, up to 1e9")
      ->transform(WholeNumber(1, static_cast<double>(kMaxTraceRays)))
      ->capture_default_str();
  AddPlotOption(sub, o.plot, "Write a picture of the scattered directions and the angle distribution");
  sub->add_option("--csv", o.csv, "Write every ray to this CSV file");
  return sub;
}

int RunTrace(const TraceOptions& o, std::ostream& out, std::ostream& err) {
  // The places to write to are checked before the work, which may be long.
  CsvOutput csv;
  AtomicFile plot;
  std::string error;
  if (!o.csv.empty() && !OpenOutputFile(o.csv, csv.file, error)) {
    err << "The rays can't be written: " << error << ".\n";
    return kExitFailed;
  }
  if (!o.plot.empty() && !OpenOutputFile(o.plot, plot, error)) {
    err << "The picture can't be written: " << error << ".\n";
    return kExitFailed;
  }
  if (!ReadPictureOption(o.plot, err)) return kExitUsage;
  ModelOptions source = o.source;
  if (!source.model.empty() && !ResolveModel(source, err)) return kExitUsage;
  const auto tables = ReadTableSet(o.ray.dir, err);
  if (tables == nullptr) return kExitFailed;
  PluginHost plugin;
  if (!OpenPlugin(plugin, o.ray.plugin, err)) return kExitFailed;

  TraceSettings s;
  s.dir = o.ray.dir;
  s.thetaDeg = o.ray.ThetaDeg();
  s.phiDeg = o.ray.PhiDeg();
  s.normalZ = o.ray.NormalZ();
  s.rays = o.rays;
  s.seed = o.ray.seed;
  s.seeds = o.ray.Seeds();
  s.threads = o.ray.Threads();

  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
  const DirectionExpectation expectation = ExpectDirections(*tables, cell, TracedRayFrame(k, s.normalZ), s.threads);
  const DirectionFrame frame(k, cell.incidence);
  PictureWindow window;
  if (!o.plot.empty()) {
    // Direction cosines around the incoming ray, wide enough for nearly all rays.
    const double reach = expectation.angles.empty() ? 10.0 : expectation.AngleQuantile(0.999);
    const double half = std::max(0.01, std::sin(std::min(reach * 1.15, 85.0) * kRadiansPerDegree));
    window = PictureWindow{k[0] - half, k[1] - half, 2 * half, kPictureCells};
  }

  const unsigned workers = WorkerCount(s);
  std::vector<TraceSink> sinks;
  sinks.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) sinks.emplace_back(TallySink(expectation, frame, window), frame);
  if (!source.model.empty()) {
    for (TraceSink& sink : sinks) sink.CountWide();
  }
  if (!o.csv.empty()) {
    std::fprintf(csv.file.stream(), "ray,seed,result,table,x,y,z,scatter_angle_deg,scatter_azimuth_deg\n");
    sinks[0].csv().Start(csv.file.stream());
    for (unsigned w = 1; w < workers; ++w) {
      csv.chunks.push_back(std::make_unique<TemporaryFile>());
      if (!csv.chunks.back()->Create(o.csv, error)) {
        err << "The rays can't be written: " << error << ".\n";
        return kExitFailed;
      }
      sinks[w].csv().Start(csv.chunks.back()->stream());
    }
  }
  std::vector<RaySink*> sinkPointers;
  std::vector<TraceSink*> traceSinks;
  for (TraceSink& sink : sinks) {
    sinkPointers.push_back(&sink);
    traceSinks.push_back(&sink);
  }

  std::atomic<long long> done{0};
  TraceCounts counts;
  {
    ProgressBar bar(s.rays, done, "tracing", ErrorStreamIsTerminal());
    counts = TraceRays(s, plugin.scatter(), &done, sinkPointers);
  }
  TraceTallies tallies = TraceTallies::For(expectation);
  for (TraceSink& sink : sinks) sink.tally().AddTo(tallies);
  const TraceVerdict verdict = JudgeTrace(expectation, tallies, counts, s.seeds);
  std::optional<SourceComparison> comparison;
  if (!source.model.empty()) {
    WideAzimuthCounts wide;
    for (const TraceSink& sink : sinks) sink.wide()->AddTo(wide);
    comparison = CompareWithSource(source, s.thetaDeg, s.phiDeg, expectation, tallies, &wide);
  }

  // Both files are tried, whatever happens to the other.
  int status = verdict.passed ? kExitSuccess : kExitFailed;
  std::vector<std::string> written;
  json outputs = json::object();
  if (!o.csv.empty()) {
    if (FinishCsv(csv, traceSinks, error)) {
      written.push_back("Wrote the rays to " + o.csv + ".");
      outputs["csv"] = o.csv;
    } else {
      err << "The rays can't be written: " << error << ".\n";
      outputs["csvError"] = error;
      status = kExitFailed;
    }
  }
  if (!o.plot.empty()) {
    if (WritePlot(plot, o, counts, window, expectation, tallies, verdict, comparison, error)) {
      written.push_back("Wrote the picture to " + o.plot + ".");
      outputs["plot"] = o.plot;
    } else {
      err << "The picture can't be written: " << error << ".\n";
      outputs["plotError"] = error;
      status = kExitFailed;
    }
  }
  if (o.ray.json) {
    json j = JsonResults(o, counts, s.threads, cell, expectation, tallies, verdict);
    if (comparison) {
      const SourceComparison& c = *comparison;
      j["source"] = {{"model", c.model},
                     {"tables", {{"ksDistance", c.tablesDistance}, {"meanRatio", c.tablesMeanRatio}, {"rmsRatio", c.tablesRmsRatio}}},
                     {"rays", {{"count", c.rays}, {"ksDistance", c.raysDistance}, {"meanRatio", c.raysMeanRatio},
                               {"rmsRatio", c.raysRmsRatio}}}};
      json azimuth = {{"wideBands", json::array()}};
      if (c.bandsBelow50 > 0) azimuth["nearestBelow50"] = BandJson(c.worstBelow50);
      for (const AzimuthBandComparison& b : c.wideBands) azimuth["wideBands"].push_back(BandJson(b));
      if (c.pooledFrom50.rays > 0) azimuth["pooledFrom50"] = BandJson(c.pooledFrom50);
      azimuth["departure"] = c.departure == AzimuthDeparture::kNone     ? "none"
                             : c.departure == AzimuthDeparture::kFormat ? "format"
                                                                        : "below50";
      j["source"]["azimuth"] = azimuth;
    }
    j["outputs"] = outputs;
    j["exitStatus"] = status;
    out << j.dump(2) << "\n";
  } else {
    PrintText(o, counts, s.threads, cell, expectation, tallies, verdict, out);
    if (comparison) PrintSource(*comparison, verdict.passed, out);
    for (const std::string& line : written) out << line << "\n";
  }
  return status;
}

}  // namespace tqln::tool
