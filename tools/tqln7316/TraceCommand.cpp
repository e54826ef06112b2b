/*
 * Drives many rays through the plug-in and tests what comes out against the tables.
 * AddTraceCommand binds the command line to a TraceOptions, from which RunTrace builds the
 * settings, reads the table set and opens the plug-in before TraceRays makes one record per ray.
 * All records feed the table usage report and the CSV file, while the sorted angles of the
 * accepted ones feed the quantiles, the Kolmogorov-Smirnov test and the picture. The expected side
 * comes from the tool's own reading of the tables, through CellOf and MixtureDistribution. The
 * chi-square result is only printed; the Kolmogorov-Smirnov test is what can turn a completed
 * comparison into a failing exit status.
 */
#include "tools/tqln7316/TraceCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <thread>

#include "plugin/ScatterCall.h"
#include "stats/Statistics.h"
#include "tools/tqln7316/CommandSetup.h"
#include "tools/tqln7316/Plot.h"
#include "tools/tqln7316/Progress.h"
#include "tools/tqln7316/TableMixture.h"
#include "tools/tqln7316/Text.h"
#include "tools/tqln7316/Trace.h"

namespace tqln::tool {
namespace {

constexpr double kQuantileLevels[] = {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99, 1.0};
constexpr int kHistogramBins = 240;
// Intervals rather than points: the loops run from 0 to this value inclusive, so a curve has 401
// points and reaches both ends of its axis.
constexpr int kCurvePoints = 400;
// Every ray is kept for the statistics and the picture, about 48 bytes each.
constexpr long long kMaxRays = 20000000;

// Quantile by nearest rank, so the result is an observed value and not an interpolated one. For
// 1000 values and level 0.25 the rank is 250, which is sorted[249]. The input must be ascending;
// an empty one gives NaN.
double SortedQuantile(const std::vector<double>& sorted, double level) {
  if (sorted.empty()) return NAN;
  const auto i = static_cast<std::size_t>(std::ceil(level * static_cast<double>(sorted.size())));
  // The lower clamp keeps a rank of 0 from wrapping around when 1 is subtracted.
  return sorted[std::clamp<std::size_t>(i, 1, sorted.size()) - 1];
}

void ReportTables(const TraceRun& run, const IncidenceCell& cell, std::ostream& out) {
  out << fmt::format("Tables used (the incidence lies in the cell of table {}, fractions {:.4f} polar and {:.4f} azimuth):\n",
                cell.base, cell.fp, cell.fa);
  out << "  table   bilinear weight   rays used   share\n";
  std::vector<double> observed, expected;
  // Shares are of all rays, refused ones included, to match weights that also cover missing
  // tables.
  const double total = static_cast<double>(run.rays.size());
  for (const Neighbour& nb : cell.neighbours) {
    long long used = 0;
    // Calls that pick a missing table are refused; they count for it here.
    for (const RayRecord& ray : run.rays) {
      // The number formed is compared, not the table used: a call that lands on a missing table
      // has kNoTable in ray.table and would vanish from the count.
      if (ray.picked == nb.number) ++used;
    }
    observed.push_back(static_cast<double>(used));
    expected.push_back(nb.weight);
    out << fmt::format("  {}{} {:15.4f}   {:9}   {:.4f}\n", nb.number, nb.exists ? "    " : " (*)", nb.weight, used,
                  static_cast<double>(used) / total);
  }
  const bool missing = std::any_of(cell.neighbours.begin(), cell.neighbours.end(),
                                   [](const Neighbour& nb) { return !nb.exists && nb.weight > 0; });
  if (missing) out << "  (*) not a table of the set: calls that pick it are refused.\n";
  // A small p-value means the counts stray from the weights further than chance explains. It is
  // reported here only and leaves the exit status alone.
  const stats::ChiSquareResult chi = stats::ChiSquareTest(observed, expected);
  out << fmt::format("  Usage against the weights: chi-square p = {:.3g}{}\n", chi.pValue,
                chi.pValue < stats::kSignificance
                    ? "; the choices do not follow the bilinear weights (the seeds may be too regular: try --seeds random)."
                    : ", as the bilinear weights expect.");
}

// Writes refused rays too, so a reader must filter on the result column before using directions or
// angles.
bool WriteCsv(const std::string& path, const TraceRun& run, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    error = "The rays can't be written to " + path + ".";
    return false;
  }
  std::fprintf(f, "ray,seed,result,table,x,y,z,scatter_angle_deg\n");
  for (std::size_t i = 0; i < run.rays.size(); ++i) {
    const RayRecord& r = run.rays[i];
    // Seventeen significant digits let the direction cosines be read back as exactly the same
    // doubles.
    std::fprintf(f, "%zu,%.0f,%d,%d,%.17g,%.17g,%.17g,%.12g\n", i, r.seed, r.result, r.table, r.direction[0],
                 r.direction[1], r.direction[2], r.angle);
  }
  // Output is buffered, so a full disk may show only when closing flushes the rest.
  const bool ok = std::fclose(f) == 0;
  if (!ok) error = "The rays could not all be written to " + path + ".";
  return ok;
}

// Draws the map of scattered directions on the left and the angle distribution on the right. The
// sorted angles must be ascending. A null mixture, as for an incidence off the grid, leaves out
// the expected curve and the deviation text.
bool WritePlot(const std::string& path, const TraceOptions& o, double theta, double phi, const double (&k)[3],
               const TraceRun& run, const std::vector<double>& sorted, const MixtureDistribution* mixture,
               const stats::KolmogorovSmirnovResult& ks, std::string& error) {
  Figure figure(1280, 640);
  figure.Title(fmt::format("TQLN7316 trace: {} rays at incidence {:g}, {:g} degrees (polar, azimuth)",
                      Grouped(static_cast<long long>(run.rays.size())).c_str(), theta, phi),
               30, 32);
  figure.Text(fmt::format("table set {}; {} accepted, {} refused; seeds {} from {}; normal {}", o.dir.c_str(),
                     Grouped(run.accepted).c_str(), Grouped(static_cast<long long>(run.rays.size()) - run.accepted).c_str(),
                     o.seeds.c_str(), o.seed, o.normal.c_str()),
              30, 54, 13);
  // Direction cosines around the incoming ray, wide enough for nearly all rays.
  const double reach = sorted.empty() ? 10.0 : SortedQuantile(sorted, 0.999);
  // The sine turns the angle into a distance in direction cosines: a reach of 10 degrees grows to
  // 11.5 and gives about 0.199. The cap at 85 degrees stays where the sine still rises, and the
  // floor of 0.01 keeps the map from shrinking to zero width when rays barely scatter.
  const double half = std::max(0.01, std::sin(std::min(reach * 1.15, 85.0) * kRadiansPerDegree));
  Grid grid;
  grid.nx = grid.ny = kHistogramBins;
  grid.values.assign(static_cast<std::size_t>(kHistogramBins * kHistogramBins), 0.0);
  const double x0 = k[0] - half, y0 = k[1] - half, width = 2 * half;
  // Starts at 1, the lower end of the colour scale, so that the range is not inverted when no ray
  // was accepted.
  double peak = 1;
  for (const RayRecord& r : run.rays) {
    if (r.result != kCallSucceeded) continue;
    // Rounding down matters left of the map: a plain cast would turn -0.5 into 0 and count an
    // outside ray in the first column, whereas floor gives -1 and the test below drops it.
    const int ix = static_cast<int>(std::floor((r.direction[0] - x0) / width * kHistogramBins));
    const int iy = static_cast<int>(std::floor((r.direction[1] - y0) / width * kHistogramBins));
    if (ix < 0 || iy < 0 || ix >= kHistogramBins || iy >= kHistogramBins) continue;
    peak = std::max(peak, grid.at(ix, iy) += 1);
  }
  const Rect map{100, 90, 470, 470};
  figure.Heatmap(map, Axis{x0, x0 + width, "direction cosine x"}, Axis{y0, y0 + width, "direction cosine y"}, grid, 1,
                 peak, true, "rays per cell (logarithmic)");
  figure.Text("scattered directions (angle space)", map.x, map.y - 10, 13);

  // The axis takes the wider of the observed and expected 99.9% angles plus 5%, so neither curve
  // is cut short when the two disagree.
  const double top = std::max(mixture != nullptr ? mixture->Quantile(0.999) : 0.0, reach) * 1.05;
  std::vector<Curve> curves;
  Curve seen{{}, {}, {0.10, 0.35, 0.75}, "observed", false};
  for (int i = 0; i <= kCurvePoints; ++i) {
    const double t = top * i / kCurvePoints;
    seen.x.push_back(t);
    // Counts the angles at or below t, which gives the empirical distribution at that angle. With
    // no accepted rays the divisor of 1 avoids 0/0 and the curve stays at zero.
    seen.y.push_back(static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), t) - sorted.begin()) /
                     static_cast<double>(std::max<std::size_t>(1, sorted.size())));
  }
  curves.push_back(seen);
  if (mixture != nullptr) {
    Curve expected{{}, {}, {0.85, 0.30, 0.10}, "expected from the tables", true};
    for (int i = 0; i <= kCurvePoints; ++i) {
      const double t = top * i / kCurvePoints;
      expected.x.push_back(t);
      expected.y.push_back(mixture->Cdf(t));
    }
    curves.push_back(expected);
  }
  const Rect cdf{780, 90, 460, 470};
  figure.Lines(cdf, Axis{0, top, "scatter angle from the incoming ray (degrees)"},
               Axis{0, 1, "fraction of accepted rays below"}, curves);
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 10, 13);
  if (mixture != nullptr && !sorted.empty()) {
    figure.Text(fmt::format("largest deviation (KS) {:.2g}, typically {:.2g} at this N", ks.distance, ks.typical), cdf.x + 10,
                cdf.y + 20, 12);
  }
  return figure.Save(path, error);
}

}  // namespace

// The options are bound by reference and filled in when the command line is parsed, so o must
// still exist then.
CLI::App* AddTraceCommand(CLI::App& app, TraceOptions& o) {
  CLI::App* sub = app.add_subcommand("trace", "Trace rays through the plug-in as the host does and compare them with the tables.");
  sub->footer(
      "The plug-in loads its table set once per process, on its first call. Exit status 1 when the\n"
      "scattered rays do not follow the tables (beyond the bound a correct plug-in exceeds once in a\n"
      "million runs).");
  sub->add_option("DIR", o.dir, "Table root directory (the files lie in its ZEV folder)")
      ->required()
      ->transform(HostTableRootForm());
  sub->add_option("--incidence", o.incidence, "Incidence THETA,PHI in degrees: polar angle from +z and azimuth from +x")
      ->required();
  // The lower limit of 1 also keeps the percentages in RunTrace from dividing by zero.
  sub->add_option("--rays", o.rays, "Number of rays, at most 20 million (each is kept for the statistics)")
      ->check(CLI::Range(1LL, kMaxRays))->capture_default_str();
  sub->add_option("--plot", o.plot, "Write a picture of the scattered directions and the angle distribution: FILE.svg, or FILE.png where the tool "
                  "has cairo (Linux)");
  sub->add_option("--csv", o.csv, "Write every ray to this CSV file");
  sub->add_option("--threads", o.threads, "Threads to trace on (default: all cores)");
  sub->add_option("--seed", o.seed, "First seed")->capture_default_str();
  // RunTrace takes anything other than "random" as sequential, so this check is what catches a
  // misspelt mode.
  sub->add_option("--seeds", o.seeds, "sequential: seed + ray index; random: well-mixed 32-bit seeds from --seed")
      ->check(CLI::IsMember({"sequential", "random"}))
      ->capture_default_str();
  sub->add_option("--normal", o.normal, "Surface normal: +z or -z")->check(CLI::IsMember({"+z", "-z"}))->capture_default_str();
  sub->add_option("--plugin", o.plugin, "Plug-in library to load (default: the one built with this tool)");
  return sub;
}

// Returns kExitUsage for an option that can't be read, and kExitFailed when the tables, the
// plug-in or an output file fail or the rays don't follow the tables. Options are checked first,
// so a typing mistake costs no loading or tracing.
int RunTrace(const TraceOptions& o, std::ostream& out, std::ostream& err) {
  TraceSettings s;
  if (!ReadIncidenceOption(o.incidence, s.thetaDeg, s.phiDeg, err) || !ReadNormalOption(o.normal, s.normalZ, err) ||
      !ReadPictureOption(o.plot, err)) {
    return kExitUsage;
  }
  // This copy serves the expected distribution; the plug-in loads its own from s.dir.
  const auto tables = ReadTableSet(o.dir, err);
  if (tables == nullptr) return kExitFailed;
  PluginHost plugin;
  if (!OpenPlugin(plugin, o.plugin, err)) return kExitFailed;
  s.dir = o.dir;
  s.rays = o.rays;
  s.seed = o.seed;
  s.seeds = o.seeds == "random" ? SeedMode::kRandom : SeedMode::kSequential;
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one thread.
  s.threads = o.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : o.threads;

  std::atomic<long long> done{0};
  TraceRun run;
  {
    // The inner block ends the bar's life before the report below is written.
    ProgressBar bar(s.rays, done, "tracing");
    run = TraceRays(s, plugin.scatter(), &done);
  }
  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  // Built from the same angles and conversion as the direction in TraceRays, so the expected
  // tables belong to the incidence that was traced.
  const IncidenceCell cell = CellOf(k[0], k[1], k[2]);
  const long long n = static_cast<long long>(run.rays.size());
  const long long refused = n - run.accepted;
  out << fmt::format("Traced {} rays at incidence {:g} degrees polar, {:g} degrees azimuth (folded azimuth {:.4g}) on {} threads "
                "in {:.3f} s: {:.3g} million rays per second.\n",
                n, s.thetaDeg, s.phiDeg, cell.incidence.azimuth, s.threads, run.seconds,
                static_cast<double>(n) / run.seconds / 1e6);
  out << fmt::format("Accepted {} ({:.2f}%), refused {} ({:.2f}%): {} found no table for the incidence, {} ran out of "
                "attempts in the sampler.\n",
                run.accepted, 100.0 * static_cast<double>(run.accepted) / static_cast<double>(n), refused,
                100.0 * static_cast<double>(refused) / static_cast<double>(n), run.refusedByChoice, run.refusedBySampler);
  if (run.refusedBySampler > 0 && s.normalZ < 0) {
    out << "The normal -z points against rays that travel toward +z, so every candidate lies on its far side.\n";
  }

  std::vector<double> sorted;
  sorted.reserve(static_cast<std::size_t>(run.accepted));
  for (const RayRecord& r : run.rays) {
    // A refused ray has no scatter angle to compare, so only accepted ones enter the statistics.
    if (r.result == kCallSucceeded) sorted.push_back(r.angle);
  }
  // The quantiles, the test and the observed curve all search or index this list by rank and need
  // it ascending.
  std::sort(sorted.begin(), sorted.end());

  // Kept until the end instead of returned at once, so a failed comparison still writes the CSV
  // file and the picture that help explain it.
  int status = kExitSuccess;
  stats::KolmogorovSmirnovResult ks;
  std::unique_ptr<MixtureDistribution> mixture;
  // Without a cell there is no expectation to test: the mixture stays null and the status stays at
  // success.
  if (!cell.onGrid) {
    out << "The incidence lies beyond the tables' grid (25 degrees or more, or away from +z): the plug-in refuses every call.\n";
  } else {
    ReportTables(run, cell, out);
    mixture = std::make_unique<MixtureDistribution>(*tables, cell);
    // Unsound rows bring a warning only; the comparison below still runs and can still fail.
    if (!mixture->Sound()) {
      out << "The polar rows of these tables are not finite or decrease, so the expected distribution below is "
             "unreliable; run tqln7316 check " << o.dir << ".\n";
    }
    if (!sorted.empty()) {
      out << "Scatter angle from the incoming ray, in degrees:\n  fraction   observed   expected from the tables\n";
      for (double level : kQuantileLevels) {
        out << fmt::format("  {:7.0f}%   {:8.4f}   {:8.4f}\n", 100 * level, SortedQuantile(sorted, level), mixture->Quantile(level));
      }
      // Compares the whole observed distribution with the mixture's, not just the levels printed
      // above. Both sides describe accepted rays, since the mixture has the missing tables' weight
      // shared out among the others.
      ks = stats::KolmogorovSmirnovTest(sorted, [&](double t) { return mixture->Cdf(t); });
      out << fmt::format("Largest deviation of the observed distribution from the expected one (Kolmogorov-Smirnov distance): "
                    "{:.3g} at {:.3f} degrees. At {} rays it is typically {:.3g} and exceeds {:.3g} only once in a million runs.\n",
                    ks.distance, ks.atValue, ks.count, ks.typical, ks.bound);
      if (ks.Passes()) {
        out << "The scattered rays follow the tables.\n";
      } else {
        out << "The scattered rays do NOT follow the tables";
        out << (s.seeds == SeedMode::kSequential ? " (sequential seeds can be too regular: try --seeds random).\n" : ".\n");
        status = kExitFailed;
      }
    }
  }

  std::string error;
  if (!o.csv.empty()) {
    // A failed write returns at once, so a CSV error also means that no picture is made.
    if (!WriteCsv(o.csv, run, error)) {
      err << error << "\n";
      return kExitFailed;
    }
    out << "Wrote the rays to " << o.csv << ".\n";
  }
  if (!o.plot.empty()) {
    if (!WritePlot(o.plot, o, s.thetaDeg, s.phiDeg, k, run, sorted, mixture.get(), ks, error)) {
      err << error << "\n";
      return kExitFailed;
    }
    out << "Wrote the picture to " << o.plot << ".\n";
  }
  return status;
}

}  // namespace tqln::tool
