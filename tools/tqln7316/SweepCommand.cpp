/*
 * Traces the same number of rays at each node of a polar-by-azimuth grid of incidences and reduces
 * each node to a refused fraction and a mean scatter angle. Parsing fills a SweepOptions through
 * the registered options, and RunSweep then checks them, confirms the table set loads, opens the
 * plug-in and traces node by node. The results go into one vector with azimuth running fastest,
 * and the console grids, the refusal summary, the CSV and the picture are all drawn from it. That
 * order therefore has to stay the same wherever the vector is filled or indexed.
 */
#include "tools/tqln7316/SweepCommand.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <thread>

#include "plugin/ScatterCall.h"
#include "tools/tqln7316/CommandSetup.h"
#include "tools/tqln7316/Plot.h"
#include "tools/tqln7316/Progress.h"
#include "tools/tqln7316/TableMixture.h"
#include "tools/tqln7316/Text.h"
#include "tools/tqln7316/Trace.h"
#include "tools/tqln7316/NumberChecks.h"

namespace tqln::tool {
namespace {

constexpr double kFullTurn = 360.0;

struct SweepCell {
  double polar, azimuth;
  double refused;    // fraction of calls refused
  double meanAngle;  // mean scatter angle of the accepted rays, NaN without any
};

// The row label takes 17 characters in the heading and in the rows, and each value column takes 7,
// so the columns line up only while these widths change together. NaN prints as a dash of the same
// width.
void PrintGrid(std::ostream& out, const char* title, const std::vector<double>& polars,
               const std::vector<double>& azimuths, const std::vector<SweepCell>& cells, bool refused) {
  out << title << "\n  polar \\ azimuth";
  for (double a : azimuths) out << fmt::format("{:7g}", a);
  out << "\n";
  for (std::size_t i = 0; i < polars.size(); ++i) {
    out << fmt::format("  {:15g}", polars[i]);
    for (std::size_t j = 0; j < azimuths.size(); ++j) {
      const SweepCell& c = cells[i * azimuths.size() + j];
      const double v = refused ? 100 * c.refused : c.meanAngle;
      if (std::isnan(v)) out << "      -";
      else out << (refused ? fmt::format("{:7.1f}", v) : fmt::format("{:7.2f}", v));
    }
    out << "\n";
  }
}

}  // namespace

// The options are bound to `o` by reference, so it must outlive the parsing of the command line.
CLI::App* AddSweepCommand(CLI::App& app, SweepOptions& o) {
  CLI::App* sub = app.add_subcommand(
      "sweep", "Trace a grid of incidences and map the fraction of calls refused and the mean scatter angle.");
  // The transform rewrites the text before it is stored, so RunSweep sees only the rewritten form
  // of the directory.
  sub->add_option("DIR", o.dir, "Table root directory (the files lie in its ZEV folder)")
      ->required()
      ->transform(HostTableRootForm());
  sub->add_option("--rays", o.raysPerIncidence, "Rays per incidence")->check(CLI::Range(1LL, 100000000LL))->capture_default_str();
  // The lower limit also keeps the grid finite: a step of 0 would never get past the largest angle
  // in RunSweep's loop.
  sub->add_option("--polar-step", o.polarStep, "Step of the incidence polar angle, degrees")
      ->check(FiniteNumber(0.1, 30.0))->capture_default_str();
  // At 90 degrees the incoming ray would run along the surface.
  sub->add_option("--polar-max", o.polarMax, "Largest incidence polar angle, degrees")
      ->check(FiniteNumber(0.0, 89.0))->capture_default_str();
  sub->add_option("--azimuth-step", o.azimuthStep, "Step of the incidence azimuth, degrees")
      ->check(FiniteNumber(1.0, 360.0))->capture_default_str();
  sub->add_option("--plot", o.plot, "Write the maps as a picture: FILE.svg, or FILE.png where the tool has cairo (Linux)");
  sub->add_option("--csv", o.csv, "Write the grid to this CSV file");
  sub->add_option("--threads", o.threads, "Threads to trace on (default: all cores)");
  sub->add_option("--seed", o.seed, "First seed at every incidence")->capture_default_str();
  sub->add_option("--seeds", o.seeds, "sequential or random, as for trace")
      ->check(CLI::IsMember({"sequential", "random"}))->capture_default_str();
  sub->add_option("--normal", o.normal, "Surface normal: +z or -z")->check(CLI::IsMember({"+z", "-z"}))->capture_default_str();
  sub->add_option("--plugin", o.plugin, "Plug-in library to load (default: the one built with this tool)");
  return sub;
}

int RunSweep(const SweepOptions& o, std::ostream& out, std::ostream& err) {
  double normalZ = 1;
  // Bad option values end the run here, before the tables or the plug-in are touched.
  if (!ReadNormalOption(o.normal, normalZ, err) || !ReadPictureOption(o.plot, err)) return kExitUsage;
  // The plug-in would refuse every call of a set it can't load; say why first.
  if (ReadTableSet(o.dir, err) == nullptr) return kExitFailed;
  PluginHost plugin;
  if (!OpenPlugin(plugin, o.plugin, err)) return kExitFailed;
  std::vector<double> polars, azimuths;
  // Multiplying by the index avoids summing rounding errors, and the small margin keeps the end
  // point: with step 0.1 and maximum 0.3, 3 * 0.1 comes out just above 0.3 and would otherwise be
  // dropped. When the step doesn't divide the maximum, the last row lies below it: step 7 and
  // maximum 80 end at 77.
  for (int i = 0; i * o.polarStep <= o.polarMax + 1e-9; ++i) polars.push_back(i * o.polarStep);
  // A step that divides the full turn gives both 0 and 360, the same direction twice: step 90
  // makes five columns, not four.
  for (int j = 0; j * o.azimuthStep <= kFullTurn + 1e-9; ++j) azimuths.push_back(j * o.azimuthStep);

  TraceSettings s;
  s.dir = o.dir;
  s.normalZ = normalZ;
  s.rays = o.raysPerIncidence;
  // The seed is set once and not advanced between incidences, so each one starts from the same
  // value.
  s.seed = o.seed;
  s.seeds = o.seeds == "random" ? SeedMode::kRandom : SeedMode::kSequential;
  // The standard library may report 0 cores when it can't tell, hence the floor of one thread.
  s.threads = o.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : o.threads;

  std::vector<SweepCell> cells;
  const long long total = static_cast<long long>(polars.size() * azimuths.size()) * s.rays;
  // One counter runs through all the TraceRays calls, so the bar measures the whole sweep. It is
  // declared outside the bar's block because the bar refers to it, and the block's end destroys
  // the bar before the summary is printed.
  std::atomic<long long> done{0};
  double seconds = 0;
  {
    ProgressBar bar(total, done, "sweeping");
    for (double polar : polars) {
      for (double azimuth : azimuths) {
        s.thetaDeg = polar;
        s.phiDeg = azimuth;
        const TraceRun run = TraceRays(s, plugin.scatter(), &done);
        seconds += run.seconds;
        double sum = 0;
        for (const RayRecord& r : run.rays) {
          if (r.result == kCallSucceeded) sum += r.angle;
        }
        // With 250 of 1000 rays accepted the refused fraction is 0.75. None or all accepted give
        // exactly 1 or 0, which the comparisons in the refusal summary rely on. NaN stands for a
        // mean with nothing to average.
        cells.push_back(SweepCell{polar, azimuth,
                                  1.0 - static_cast<double>(run.accepted) / static_cast<double>(run.rays.size()),
                                  run.accepted > 0 ? sum / static_cast<double>(run.accepted) : NAN});
      }
    }
  }
  out << fmt::format("Traced {} rays at {} incidences in {:.2f} s.\n", total, cells.size(), seconds);
  PrintGrid(out, "Calls refused, percent (rows: incidence polar angle, columns: azimuth, degrees):", polars, azimuths,
            cells, true);
  PrintGrid(out, "Mean scatter angle of the accepted rays, degrees (- where every call was refused):", polars, azimuths,
            cells, false);
  // Where the service ends: the smallest polar angle with any refusal, and
  // the smallest where every call is refused.
  double firstRefusal = NAN, allRefused = NAN;
  // Rows run in ascending polar angle, so the first hit is the smallest; NaN means not found yet.
  // A row with fractions 0, 0.2 and 1 counts as having refusals but not as fully refused.
  for (std::size_t i = 0; i < polars.size(); ++i) {
    bool any = false, every = true;
    for (std::size_t j = 0; j < azimuths.size(); ++j) {
      const double refused = cells[i * azimuths.size() + j].refused;
      any = any || refused > 0;
      every = every && refused >= 1;
    }
    if (any && std::isnan(firstRefusal)) firstRefusal = polars[i];
    if (every && std::isnan(allRefused)) allRefused = polars[i];
  }
  if (std::isnan(firstRefusal)) {
    out << "The plug-in served every call of the sweep.\n";
  } else {
    out << fmt::format("Refusals begin at {:g} degrees polar", firstRefusal);
    if (!std::isnan(allRefused)) out << fmt::format("; from {:g} degrees on every call is refused", allRefused);
    out << ".\n";
  }

  if (!o.csv.empty()) {
    std::FILE* f = std::fopen(o.csv.c_str(), "w");
    if (f == nullptr) {
      err << "The grid can't be written to " << o.csv << ".\n";
      return kExitFailed;
    }
    std::fprintf(f, "polar_deg,azimuth_deg,refused_fraction,mean_scatter_angle_deg\n");
    // The CSV keeps the refused share as a fraction from 0 to 1, while the console shows percent.
    for (const SweepCell& c : cells) std::fprintf(f, "%g,%g,%.6f,%.6f\n", c.polar, c.azimuth, c.refused, c.meanAngle);
    std::fclose(f);
    out << "Wrote the grid to " << o.csv << ".\n";
  }
  if (!o.plot.empty()) {
    Figure figure(1280, 600);
    figure.Title(fmt::format("TQLN7316 sweep: {} rays per incidence, table set {}", s.rays, o.dir.c_str()), 30, 32);
    Grid refused, mean;
    // Azimuth runs along x and polar angle along y, so normal incidence is the bottom row.
    refused.nx = mean.nx = static_cast<int>(azimuths.size());
    refused.ny = mean.ny = static_cast<int>(polars.size());
    refused.values.resize(cells.size());
    mean.values.resize(cells.size());
    double meanLo = INFINITY, meanHi = -INFINITY;
    for (std::size_t i = 0; i < polars.size(); ++i) {
      for (std::size_t j = 0; j < azimuths.size(); ++j) {
        const SweepCell& c = cells[i * azimuths.size() + j];
        refused.at(static_cast<int>(j), static_cast<int>(i)) = c.refused;
        mean.at(static_cast<int>(j), static_cast<int>(i)) = c.meanAngle;
        if (!std::isnan(c.meanAngle)) {
          meanLo = std::min(meanLo, c.meanAngle);
          meanHi = std::max(meanHi, c.meanAngle);
        }
      }
    }
    // The colour scale needs a range above zero. If all means are 5, it becomes 4.5 to 5.5; with
    // no mean at all the limits are still infinite and it becomes 0 to 1.
    if (!(meanHi > meanLo)) {
      meanLo = std::isfinite(meanLo) ? meanLo - 0.5 : 0;
      meanHi = meanLo + 1;
    }
    // Quarter turns mark the quadrants the plug-in folds together.
    const Axis az{-o.azimuthStep / 2, azimuths.back() + o.azimuthStep / 2, "incidence azimuth (degrees)",
                  azimuths.back() >= 180 ? 90.0 : 0.0};
    // Half a step beyond each end centres the cells on their angles: step 10 up to 80 gives nine
    // cells over -5 to 85.
    const Axis po{-o.polarStep / 2, polars.back() + o.polarStep / 2, "incidence polar angle (degrees)"};
    const Rect left{90, 80, 430, 440}, right{740, 80, 430, 440};
    // The fixed range gives a colour the same meaning in every sweep's picture, whereas the mean
    // map is scaled to its own data.
    figure.Heatmap(left, az, po, refused, 0, 1, false, "fraction of calls refused");
    figure.Text("refused calls", left.x, left.y - 10, 13);
    figure.Heatmap(right, az, po, mean, meanLo, meanHi, false, "mean scatter angle (degrees)");
    figure.Text("mean scatter angle of accepted rays (grey: none accepted)", right.x, right.y - 10, 13);
    std::string error;
    // A failure here still leaves the printed grids and any CSV already written.
    if (!figure.Save(o.plot, error)) {
      err << error << "\n";
      return kExitFailed;
    }
    out << "Wrote the picture to " << o.plot << ".\n";
  }
  return kExitSuccess;
}

}  // namespace tqln::tool
