#include "tools/tqln7316/commands/TraceCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "plugin/ScatterCall.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"
#include "host/AtomicWrite.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/figures/TracePicture.h"
#include "tools/tqln7316/text/Progress.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/synthesis/SourceComparison.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceRun.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"

namespace tqln::tool {

using host::SystemReason;
using host::TemporaryFile;
namespace {

using nlohmann::json;

constexpr double kQuantileLevels[] = {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99, 1.0};

// Every ray as a CSV row, written by each worker to a file of its own in the
// CSV's folder and joined in ray order at the end.
class CsvChunk {
 public:
  void Start(std::FILE* out) { out_ = out; }
  // Each row is formatted by fmt, which reads no locale, and written in one
  // call: the C runtime's printf takes the process's locale lock inside the
  // file's lock, and workers printing to their own files at once have been
  // seen to deadlock on the two under Windows' runtime.
  void Write(long long index, const RayRecord& r, const DirectionFrame& frame) {
    if (out_ == nullptr || failed_ != 0) return;
    row_.clear();
    if (r.result == kCallSucceeded && std::isfinite(r.direction[0])) {
      const double angle = frame.Angle(r.direction);
      fmt::format_to(std::back_inserter(row_), "{},{:.0f},{},{},{:.17g},{:.17g},{:.17g},{:.12g},", index, r.seed,
                     r.result, r.table, r.direction[0], r.direction[1], r.direction[2], angle);
      if (angle >= kAxisAngle) fmt::format_to(std::back_inserter(row_), "{:.12g}", frame.Azimuth(r.direction));
    } else {
      fmt::format_to(std::back_inserter(row_), "{},{:.0f},{},{},{:.17g},{:.17g},{:.17g},,", index, r.seed, r.result,
                     r.table, r.direction[0], r.direction[1], r.direction[2]);
    }
    row_.push_back('\n');
    if (std::fwrite(row_.data(), 1, row_.size(), out_) != row_.size()) failed_ = errno;
  }
  int failed() const { return failed_; }

 private:
  std::FILE* out_ = nullptr;
  int failed_ = 0;
  fmt::memory_buffer row_;
};

// What the command keeps of a worker's rays beside the tallies: the rows of
// the rays' CSV, and with --model the rays from 50 degrees on by band of
// scatter angle and the rays by region of the BSDF error (`regions`, when
// the incidence has them).
class KeptRays final : public RaySink {
 public:
  KeptRays(const DirectionFrame& frame, bool countWide, const double (&k)[3], const RegionRings* regions)
      : frame_(frame) {
    if (countWide) wide_.emplace(frame_);
    if (regions != nullptr) regions_.emplace(k, *regions);
  }
  void Add(long long index, const RayRecord& ray) override {
    if (wide_) wide_->Add(index, ray);
    if (regions_) regions_->Add(index, ray);
    csv_.Write(index, ray, frame_);
  }
  CsvChunk& csv() { return csv_; }
  const std::optional<WideAzimuthTally>& wide() const { return wide_; }
  const std::optional<RegionTally>& regions() const { return regions_; }

 private:
  CsvChunk csv_;
  const DirectionFrame& frame_;
  std::optional<WideAzimuthTally> wide_;
  std::optional<RegionTally> regions_;
};

// The rays' CSV: a header and worker 0's rows in the output file, the other
// workers' rows in temporaries beside it, appended to it in order at the end.
class RaysCsv {
 public:
  // Nothing when no CSV was asked for (`file` is null).
  RaysCsv(OutputFile* file, std::vector<KeptRays>& sinks) {
    if (file == nullptr) return;
    std::fputs("ray,seed,result,table,x,y,z,scatter_angle_deg,scatter_azimuth_deg\n", file->stream());
    sinks[0].csv().Start(file->stream());
    for (std::size_t w = 1; w < sinks.size(); ++w) {
      chunks_.push_back(std::make_unique<TemporaryFile>());
      std::string error;
      if (!chunks_.back()->Create(file->place(), error)) throw std::runtime_error(file->Refusal(file->place() + ": " + error));
      sinks[w].csv().Start(chunks_.back()->stream());
    }
  }

  // The other workers' rows after worker 0's.
  void Join(OutputFile& file, std::vector<KeptRays>& sinks) {
    for (KeptRays& sink : sinks) {
      if (const int failed = sink.csv().failed(); failed != 0) {
        throw std::runtime_error(fmt::format("{} could not be written: {}", file.place(), SystemReason(failed)));
      }
    }
    for (auto& chunk : chunks_) {
      std::string reason;
      if (!file.file().temporary().Append(*chunk, reason)) {
        throw std::runtime_error(fmt::format("{} could not be written: {}", file.place(), reason));
      }
      chunk->Discard();
    }
  }

 private:
  std::vector<std::unique_ptr<TemporaryFile>> chunks_;  // for workers 1 and on
};

// A CSV row of a ray: its index, seed, result, table, three direction
// cosines at 17 digits and two angles at 12, about 113 bytes on average
// (measured on accepted rays; a refused one is shorter).
constexpr double kCsvBytesPerRay = 113;
// Rows vary in length with their numbers' digits; the free space asked for
// exceeds the estimate by this factor.
constexpr double kCsvSpaceMargin = 1.1;

// 1234567 bytes as "1.23 MB".
std::string Bytes(double bytes) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  while (bytes >= 1000 && unit + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} bytes", bytes) : fmt::format("{:.3g} {}", bytes, kUnits[unit]);
}

// Says how large the rays' CSV will be, and refuses a run whose CSV won't fit
// where it goes, before the rays are traced. While the workers' rows are
// joined at the end, the last worker's file and the whole CSV lie side by
// side, so the space asked for is the CSV and one worker's share more.
void CheckCsvSpace(const OutputFile* csv, const TraceSettings& settings, std::ostream& err) {
  if (csv == nullptr) return;
  const double rows = static_cast<double>(settings.rays);
  const double bytes = rows * kCsvBytesPerRay;
  const double needed = bytes * (1 + 1.0 / static_cast<double>(WorkerCount(settings))) * kCsvSpaceMargin;
  const std::filesystem::path folder = std::filesystem::absolute(csv->place()).parent_path();
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  // A filesystem that can't say its free space is left to the write itself,
  // which fails whole if the disk fills.
  if (!error && static_cast<double>(space.available) < needed) {
    throw std::invalid_argument(fmt::format(
        "The CSV of {} rays would take about {} and needs {} free while its parts are joined, but only {} are "
        "free in {}; trace fewer rays, or write the CSV elsewhere.",
        Grouped(settings.rays), Bytes(bytes), Bytes(needed), Bytes(static_cast<double>(space.available)),
        folder.string()));
  }
  err << fmt::format("The CSV of {} rays will take about {}.\n", Grouped(settings.rays), Bytes(bytes));
}

// The BSDF against the source model's by region at the incidence: the
// tables' blend exactly, and the accepted rays binned in the same regions.
struct TraceBsdfErrors {
  BsdfError tables, rays;
};

// What a trace found, for the text and the JSON: the trace, and its
// comparison with the source model when one was given.
struct TraceReport {
  TraceResult trace;
  std::optional<SourceComparison> source;
  std::optional<TraceBsdfErrors> bsdf;  // with the model, on the grid
};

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

// How many rays, how fast, and how many the plug-in refused.
void PrintCounts(const TraceOptions& o, const TraceResult& r, std::ostream& out) {
  const TraceCounts& counts = r.counts;
  const long long n = counts.rays, refused = n - counts.accepted;
  out << fmt::format("Traced {} rays at incidence {:g} degrees polar, {:g} degrees azimuth (folded azimuth {:.4g}) on {} "
                     "threads in {:.3f} s: {:.3g} million rays per second.\n",
                     n, o.ray.ThetaDeg(), o.ray.PhiDeg(), r.cell.incidence.azimuth, r.settings.threads, counts.seconds,
                     static_cast<double>(n) / counts.seconds / 1e6);
  out << fmt::format("Accepted {} ({:.2f}%), refused {} ({:.2f}%): {} found no table for the incidence, {} ran out of "
                     "attempts in the sampler.\n",
                     counts.accepted, 100.0 * static_cast<double>(counts.accepted) / static_cast<double>(n), refused,
                     100.0 * static_cast<double>(refused) / static_cast<double>(n), counts.refusedByChoice,
                     counts.refusedBySampler);
  if (counts.refusedBySampler > 0 && o.ray.NormalZ() < 0 && !(r.expectation.acceptedShare > 0)) {
    out << "The normal -z points against rays that travel toward +z, so every candidate lies on its far side.\n";
  }
}

// The four tables around the incidence, their weights and how often the calls took each.
void PrintTablesUsed(const TraceOptions& o, const TraceResult& r, std::ostream& out) {
  const IncidenceCell& cell = r.cell;
  const DirectionExpectation& e = r.expectation;
  if (!cell.onGrid) {
    out << "The incidence lies beyond the tables' grid (25 degrees or more, or away from +z): the plug-in refuses every "
           "call.\n";
    return;
  }
  out << fmt::format("Tables used (the incidence lies in the cell of table {}, fractions {:.4f} polar and {:.4f} "
                     "azimuth):\n",
                     cell.base, cell.fp, cell.fa);
  out << "  table   bilinear weight   rays used   share\n";
  for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
    const NeighbourExpectation& nb = e.neighbours[i];
    out << fmt::format("  {}{} {:15.4f}   {:9}   {:.4f}\n", nb.number, nb.exists ? "    " : " (*)", nb.weight,
                       r.tallies.picked[i], static_cast<double>(r.tallies.picked[i]) / static_cast<double>(r.counts.rays));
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

void PrintQuantiles(const TraceResult& r, std::ostream& out) {
  if (r.tallies.Binned() == 0) return;
  out << "Scatter angle from the incoming ray, in degrees:\n  fraction   observed   expected from the tables\n";
  for (double level : kQuantileLevels) {
    out << fmt::format("  {:7.0f}%   {:8.4f}   {:8.4f}\n", 100 * level, r.tallies.AngleQuantile(r.expectation, level),
                       r.expectation.AngleQuantile(level));
  }
}

// Each test that counts: all over all angles, the azimuth bands only when
// they fail, and in one line how the bands did.
void PrintTests(const TraceResult& r, std::ostream& out) {
  const TraceVerdict& v = r.verdict;
  if (v.tests.empty()) return;
  out << fmt::format("Tests of the whole direction against the tables; a correct plug-in fails any of them once in a "
                     "million runs (Bonferroni: each test at p >= {:g} / {} = {:.2g}):\n",
                     v.familyLevel, v.tests.size(), v.testLevel);
  const TestResult* worstBand = nullptr;
  for (const TestResult& t : v.tests) {
    if (t.band >= 0) {
      if (worstBand == nullptr || t.pValue < worstBand->pValue) worstBand = &t;
      if (t.passed) continue;
    }
    out << fmt::format("  {:<48} {:<44} p = {:<9.3g} {}\n", t.name, TestFigure(t), t.pValue, t.passed ? "pass" : "FAIL");
  }
  if (v.bandsTested > 0) {
    out << fmt::format("  azimuth per band of scatter angle: {} tested (at least {} rays each), smallest p = {:.3g} ({}); "
                       "{} with fewer rays not tested\n",
                       Count(v.bandsTested, "band", "bands"), kMinRaysPerTest, worstBand->pValue,
                       worstBand->name.substr(std::string("azimuth at ").size()), v.bandsSkipped);
  }
  out << fmt::format("At {} accepted rays a correct plug-in's scatter-angle distance is below {:.3g} half the time and "
                     "above {:.3g} with probability {:.2g} (exact figures for {} rays and fewer, bounds above).\n",
                     Grouped(static_cast<long long>(r.tallies.Binned())), v.angleTypical, v.angleBound, v.testLevel,
                     Grouped(stats::kExactKolmogorovLimit));
}

// The tables' BSDF by region, judged; the rays' beside it, binned alike.
void PrintBsdf(const TraceOptions& o, const TraceReport& report, std::ostream& out) {
  const TraceBsdfErrors& b = *report.bsdf;
  PrintBsdfVerdict({PlacedBsdfError{0, &b.tables}}, "model", o.bsdfTolerance, out);
  const BsdfRegion* worst = b.rays.Worst();
  if (worst == nullptr) return;
  out << fmt::format("The {} accepted rays, binned in the same regions: worst off by {:.1f} %, ratio {:.3f} at scatter "
                     "angles {:.1f} to {:.1f} degrees, azimuth {:g} to {:g} degrees; light-weighted mean error {:.2f} % "
                     "(the statistical spread of their number added).\n",
                     Grouped(static_cast<long long>(report.trace.tallies.Binned())), worst->Error() * 100, worst->ratio,
                     worst->innerDeg, worst->outerDeg, worst->FromDeg(), worst->ToDeg(), b.rays.meanError * 100);
}

void PrintText(const TraceOptions& o, const TraceReport& report, std::ostream& out) {
  const TraceResult& r = report.trace;
  PrintCounts(o, r, out);
  PrintTablesUsed(o, r, out);
  PrintQuantiles(r, out);
  PrintTests(r, out);
  if (!r.verdict.seedsNote.empty()) out << r.verdict.seedsNote << "\n";
  for (const std::string& reason : r.verdict.reasons) out << reason << "\n";
  if (!r.verdict.servedBadly.empty()) out << r.verdict.servedBadly << "\n";
  out << r.verdict.headline << "\n";
  if (report.source) PrintSource(*report.source, r.verdict.passed, out);
  if (report.bsdf) PrintBsdf(o, report, out);
}

json NeighboursJson(const TraceResult& r) {
  json neighbours = json::array();
  for (std::size_t i = 0; i < r.expectation.neighbours.size(); ++i) {
    const NeighbourExpectation& nb = r.expectation.neighbours[i];
    neighbours.push_back({{"table", nb.number},
                          {"exists", nb.exists},
                          {"weight", nb.weight},
                          {"picked", r.tallies.picked[i]},
                          {"accepted", r.tallies.accepted[i]},
                          {"acceptance", nb.acceptance},
                          {"below_surface", nb.belowSurface}});
  }
  return neighbours;
}

json QuantilesJson(const TraceResult& r) {
  json quantiles = json::array();
  if (r.tallies.Binned() == 0) return quantiles;
  for (double level : kQuantileLevels) {
    quantiles.push_back({{"fraction", level},
                         {"observed", r.tallies.AngleQuantile(r.expectation, level)},
                         {"expected", r.expectation.AngleQuantile(level)}});
  }
  return quantiles;
}

json VerdictJson(const TraceVerdict& v) {
  json tests = json::array();
  for (const TestResult& t : v.tests) {
    json test = {{"key", t.key},       {"name", t.name},       {"method", t.method}, {"rays", t.rays},
                 {"statistic", t.statistic}, {"expected", t.expected}, {"p", t.pValue},     {"passed", t.passed}};
    if (t.band >= 0) test["band"] = t.band;
    tests.push_back(test);
  }
  // Whether it passed is the document's own "passed".
  return {{"tests", tests},
          {"family_level", v.familyLevel},
          {"test_level", v.testLevel},
          {"angle_typical", v.angleTypical},
          {"angle_bound", v.angleBound},
          {"headline", v.headline},
          {"reasons", v.reasons},
          {"assumes_independent_seeds", v.assumesIndependentSeeds},
          {"seeds_note", v.seedsNote},
          {"served_badly", v.servedBadly}};
}

json BandJson(const AzimuthBandComparison& b) {
  json j = {{"from", b.lo}, {"to", b.hi}, {"rays", b.rays}, {"ks_distance", b.raysDistance}, {"bound", b.bound}};
  if (!std::isnan(b.tablesDistance)) j["tables_ks_distance"] = b.tablesDistance;
  return j;
}

json AzimuthJson(const SourceComparison& c) {
  json azimuth = {{"wide_bands", json::array()}};
  if (c.bandsBelow50 > 0) azimuth["nearest_below50"] = BandJson(c.worstBelow50);
  for (const AzimuthBandComparison& b : c.wideBands) azimuth["wide_bands"].push_back(BandJson(b));
  if (c.pooledFrom50.rays > 0) azimuth["pooled_from50"] = BandJson(c.pooledFrom50);
  azimuth["departure"] = c.departure == AzimuthDeparture::kNone     ? "none"
                         : c.departure == AzimuthDeparture::kFormat ? "format"
                                                                    : "below50";
  return azimuth;
}

json SourceJson(const SourceComparison& c) {
  return {{"model", c.model},
          {"tables", {{"ks_distance", c.tablesDistance}, {"mean_ratio", c.tablesMeanRatio}, {"rms_ratio", c.tablesRmsRatio}}},
          {"rays",
           {{"count", c.rays}, {"ks_distance", c.raysDistance}, {"mean_ratio", c.raysMeanRatio}, {"rms_ratio", c.raysRmsRatio}}},
          {"azimuth", AzimuthJson(c)}};
}

json TraceJson(const TraceOptions& o, const TraceReport& report, const Outputs& outputs) {
  const TraceResult& r = report.trace;
  json j = VerdictJson(r.verdict);
  j["tables"] = o.ray.dir;
  j["incidence"] = {{"polar", o.ray.ThetaDeg()}, {"azimuth", o.ray.PhiDeg()}, {"folded_azimuth", r.cell.incidence.azimuth}};
  j["normal"] = o.ray.normal;
  j["seeds"] = o.ray.seeds;
  j["seed"] = o.ray.seed;
  j["threads"] = r.settings.threads;
  j["rays"] = r.counts.rays;
  j["seconds"] = r.counts.seconds;
  j["accepted"] = r.counts.accepted;
  j["refused_by_choice"] = r.counts.refusedByChoice;
  j["refused_by_sampler"] = r.counts.refusedBySampler;
  j["on_grid"] = r.cell.onGrid;
  if (r.cell.onGrid) j["cell"] = {{"base", r.cell.base}, {"fp", r.cell.fp}, {"fa", r.cell.fa}};
  j["neighbours"] = NeighboursJson(r);
  j["angle_quantiles"] = QuantilesJson(r);
  if (report.source) j["source"] = SourceJson(*report.source);
  if (report.bsdf) {
    j["source"]["bsdf"] = {{"tables", BsdfErrorJson(report.bsdf->tables)},
                           {"rays", BsdfErrorJson(report.bsdf->rays)},
                           {"verdict", BsdfVerdictJson({PlacedBsdfError{0, &report.bsdf->tables}}, o.bsdfTolerance)}};
  }
  j["outputs"] = outputs.Json();
  return j;
}

}  // namespace

void SetupTraceCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<TraceOptions>(sub, RunTrace);
  sub.description("Trace rays through the plug-in as the host does and test them against the tables.");
  sub.footer(fmt::format(
      "Tests the tables the calls use against the bilinear weights, the scatter angle against the\n"
      "tables' blend, and the azimuth over all angles and per 1-degree band of the scatter angle\n"
      "(Kolmogorov-Smirnov), all against what the tables give exactly. Exit status 1 when a test fails\n"
      "(a correct plug-in fails one once in a million runs), when fewer than {} rays are accepted, when\n"
      "every call is refused, and when the tables make the sampler refuse more than half of the calls\n"
      "(a wrong --normal, most often), whatever the tests say. The tests assume independent seeds, as\n"
      "--seeds random gives them. --csv takes about 113 bytes a ray; the size is said before the run, and a\n"
      "CSV the disk can't take is refused.\n"
      "Memory stays the same whatever --rays is. The plug-in loads its table set once per process.\n"
      "With --model and the model options that make-tables was given, the rays and the tables are also\n"
      "compared with that model at the incidence (KS distance, mean and rms angle), and the picture shows it;\n"
      "so is the azimuth, per degree of scatter angle below 50 and per 10 degrees from 50 on, where one row\n"
      "serves every angle: a difference there while the rays follow the tables is the format's. And the BSDF\n"
      "by region, as make-tables judges it: rings about the passed ray at the model's 10, 25, 50, 75, 90 and 99 %\n"
      "scatter angles and beyond, in 45-degree sectors of azimuth, the tables' blend worked out exactly and the\n"
      "rays binned alike; the worst region of 1 % of the light or more, where it lies and whether the format\n"
      "limits it there, the mean error, a warning above 10 %, and with --bsdf-tolerance P exit status 1 when the\n"
      "tables' BSDF is off by more than P % in such a region. The picture maps the rays' ratio by region.\n"
      "Example: tqln7316 trace tables --incidence 12.5,40 --rays 1e6 --plot trace.svg",
      kMinRaysPerTest));
  AddRayOptions(&sub, o->ray,
                kIncidenceOption | kNormalOption | kSeedOption | kSeedsOption | kPluginOption | kThreadsOption | kJsonOption);
  // The model options of make-tables, all optional: given, the rays are also
  // compared with the model the tables were built from.
  AddModelOptions(sub, o->source, false);
  sub.add_option("--rays", o->rays, "Number of rays, up to 1e9")
      ->transform(WholeNumber(1, static_cast<double>(kMaxTraceRays)))
      ->capture_default_str();
  AddPlotOption(&sub, o->plot, "Write a picture of the scattered directions and the angle distribution");
  sub.add_option("--csv", o->csv, "Write every ray to this CSV file");
  AddBsdfToleranceOption(sub, o->bsdfTolerance);
}

int RunTrace(const TraceOptions& o, std::ostream& out, std::ostream& err) {
  // The places to write to are checked before the work, which may be long.
  Outputs outputs;
  OutputFile* csv = outputs.Open(o.csv, NamedOutput("rays", "csv"));
  OutputFile* plot = outputs.Open(o.plot, NamedOutput("picture", "plot"));
  Outputs::CheckPictureName(o.plot);
  ModelOptions source = o.source;
  if (o.bsdfTolerance >= 0 && source.model.empty()) {
    throw std::invalid_argument(
        "--bsdf-tolerance judges the BSDF against the model's: give the model options the set was built from "
        "(--model and its parameters) too.");
  }
  if (!source.model.empty()) ResolveModel(source);
  const auto tables = ReadTableSet(o.ray.dir);
  host::LoadedPlugin plugin;
  OpenPlugin(plugin, o.ray.plugin);

  const TraceSettings settings = o.ray.Settings(o.rays);
  CheckCsvSpace(csv, settings, err);
  TraceReport report{ExpectTrace(settings, *tables, plot != nullptr), std::nullopt, std::nullopt};
  TraceResult& r = report.trace;
  const DirectionFrame frame(r.k, r.cell.incidence);
  // The CSV's rows and the wide bands are kept beside the tallies only when
  // asked for.
  const bool countWide = !source.model.empty();
  // The BSDF by region needs the source's regions before the rays are
  // counted in them; off the grid every call is refused and there is none.
  std::optional<ShowView> view;
  std::optional<SourceRegions> regions;
  if (countWide && r.cell.onGrid) {
    view = IncidenceView(settings.thetaDeg, settings.phiDeg, settings.normalZ);
    regions = ViewSourceRegions(source.parameters, *view);
  }
  std::vector<KeptRays> kept;
  std::vector<RaySink*> also;
  if (csv != nullptr || countWide) {
    kept.reserve(WorkerCount(settings));
    for (unsigned w = 0; w < WorkerCount(settings); ++w) {
      kept.emplace_back(frame, countWide, r.k, regions ? &regions->rings : nullptr);
    }
    also = SinksOf(kept);
  }
  RaysCsv rays(csv, kept);
  {
    std::atomic<long long> done{0};
    ProgressBar bar(settings.rays, done, "tracing", ProgressOnStandardError());
    TraceAndJudge(plugin.scatter(), frame, r, &done, also);
  }
  if (countWide) {
    WideAzimuthCounts wide;
    for (const KeptRays& k : kept) k.wide()->AddTo(wide);
    report.source = CompareWithSource(source, settings.thetaDeg, settings.phiDeg, r.expectation, r.tallies, &wide);
  }
  if (regions) {
    std::vector<std::uint64_t> counts;
    for (const KeptRays& k : kept) k.regions()->AddTo(counts);
    report.bsdf = TraceBsdfErrors{TablesBsdfError(*regions, *view, *tables), CompareRegions(*regions, SharesOf(counts))};
  }

  // Both files are tried, whatever happens to the other.
  outputs.Commit(csv, [&](OutputFile& file) { rays.Join(file, kept); }, err);
  outputs.Commit(plot, [&](OutputFile& file) {
    file.Write(TracePicture(r, report.source ? &*report.source : nullptr, report.bsdf ? &report.bsdf->rays : nullptr));
  }, err);
  const std::vector<PlacedBsdfError> maps =
      report.bsdf ? std::vector<PlacedBsdfError>{PlacedBsdfError{0, &report.bsdf->tables}} : std::vector<PlacedBsdfError>{};
  const bool bsdfBeyond = BsdfBeyondTolerance(maps, o.bsdfTolerance);
  const bool passed = r.verdict.passed && !bsdfBeyond;
  const int status = outputs.Status(passed ? kExitSuccess : kExitFailed);
  if (o.ray.json) {
    const RunOutcome outcome(status, passed, BsdfWarnings(maps, o.bsdfTolerance));
    PrintJsonDocument(JsonDocument("trace", outcome, TraceJson(o, report, outputs)), out);
  } else {
    PrintText(o, report, out);
    outputs.SayWritten(out);
  }
  return status;
}

}  // namespace tqln::tool
