/*
 * Traces rays through the loaded plug-in at each incidence of a polar by azimuth grid, and reports
 * the share of calls refused and the mean scatter angle. RunSweep lays out the grid, TraceGrid
 * fills one cell per incidence, and FindServiceEnd reads from the cells where refusals begin and
 * where they are total. The text, CSV, JSON and picture are all made from that one finished grid.
 * Its cells lie row by row of polar angle, an order that the tracing loop, the lookups and the
 * printing share.
 */
#include "tools/tqln7316/commands/SweepCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "plugin/ScatterCall.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/text/Progress.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/commands/NumberChecks.h"

namespace tqln::tool {
namespace {

using nlohmann::json;

// The azimuths run from 0 up to and including the full turn when the step divides it: a step of 90
// gives 0, 90, 180, 270 and 360, so the map closes on the direction it began with.
constexpr double kFullTurn = 360.0;

// The result at one incidence, angles in degrees. The refused share runs from 0 to 1 and becomes a
// percentage only when printed.
struct SweepCell {
  double polar, azimuth;
  double refused;    // fraction of calls refused
  double meanAngle;  // mean scatter angle of the accepted rays, NaN without any
};

// What a sweep keeps of each ray: whether it was accepted, and its angle.
class AngleSink : public RaySink {
 public:
  // Taking a reference to an array of three makes the compiler turn down a bare pointer or another
  // length. The direction is copied, so a sink does not depend on the caller's array.
  explicit AngleSink(const double (&k)[3]) : k_{k[0], k[1], k[2]} {}
  // Adds without a lock, which is why TraceCell gives each worker a sink of its own.
  void Add(long long, const RayRecord& ray) override {
    // A refused call has no scattered direction to measure, so it must not enter the sum.
    if (ray.result != kCallSucceeded) return;
    ++accepted;
    sum += AngleBetween(k_, ray.direction);
  }
  long long accepted = 0;
  double sum = 0;

 private:
  double k_[3];
};

// The incidences of the sweep, and what the plug-in did at each.
struct SweepGrid {
  // Both lists ascend, and cells stays empty until TraceGrid has run, so At may be called only
  // after that.
  std::vector<double> polars, azimuths;
  std::vector<SweepCell> cells;  // row by row of polar angle
  long long rays = 0;            // in all
  double seconds = 0;

  // With 5 azimuths, polar row 2 and azimuth 3 give cell 2 * 5 + 3 = 13. The indices are not
  // checked.
  const SweepCell& At(std::size_t polar, std::size_t azimuth) const { return cells[polar * azimuths.size() + azimuth]; }
};

// Where the service ends: the smallest polar angle with any refusal, and the
// smallest where every call is refused; NaN where there is none.
struct ServiceEnd {
  double firstRefusal = NAN, allRefused = NAN;
};

SweepGrid GridOf(const SweepOptions& o) {
  SweepGrid grid;
  // Each angle is a multiple of the step, so rounding does not build up. The small allowance keeps
  // the last one: 3 * 0.1 comes out just above 0.3 and would be dropped from a sweep to 0.3. A
  // largest angle that is no multiple is not reached: step 10 up to 25 gives 0, 10 and 20.
  for (int i = 0; i * o.polarStep <= o.polarMax + 1e-9; ++i) grid.polars.push_back(i * o.polarStep);
  for (int j = 0; j * o.azimuthStep <= kFullTurn + 1e-9; ++j) grid.azimuths.push_back(j * o.azimuthStep);
  return grid;
}

// The rays of one incidence traced, and what they did.
SweepCell TraceCell(TraceSettings& s, const host::LoadedPlugin& plugin, std::atomic<long long>& done, double& seconds) {
  double k[3];
  IncidenceDirection(s.thetaDeg, s.phiDeg, k);
  // One sink per worker, each a copy holding the same incidence. The vector must keep its size
  // while the trace runs, as the sums are read from these same sinks afterwards.
  std::vector<AngleSink> sinks(WorkerCount(s), AngleSink(k));
  const TraceCounts counts = TraceRays(s, plugin.scatter(), &done, SinksOf(sinks));
  seconds += counts.seconds;
  double sum = 0;
  for (const AngleSink& sink : sinks) sum += sink.sum;
  // Of 1000 rays with 900 accepted, the refused share is 0.1 and the mean is the sum over 900.
  // With all or none accepted the quotient is exactly 1 or 0, which FindServiceEnd's comparisons
  // rely on. Without an accepted ray the mean is NaN, not a division by zero.
  return SweepCell{s.thetaDeg, s.phiDeg, 1.0 - static_cast<double>(counts.accepted) / static_cast<double>(counts.rays),
                   counts.accepted > 0 ? sum / static_cast<double>(counts.accepted) : NAN};
}

// The settings are taken by value because the loop overwrites their angles for each cell.
void TraceGrid(TraceSettings s, const host::LoadedPlugin& plugin, SweepGrid& grid) {
  grid.rays = static_cast<long long>(grid.polars.size() * grid.azimuths.size()) * s.rays;
  // One counter runs through all the cells, so the bar shows progress over the whole sweep and not
  // per incidence. It is declared before the bar, and so outlives it.
  std::atomic<long long> done{0};
  ProgressBar bar(grid.rays, done, "sweeping", ProgressOnStandardError());
  // Polar angle outside, azimuth inside: cells are appended in the order that At counts on, and
  // swapping the loops would mix up the map.
  for (double polar : grid.polars) {
    for (double azimuth : grid.azimuths) {
      s.thetaDeg = polar;
      s.phiDeg = azimuth;
      grid.cells.push_back(TraceCell(s, plugin, done, grid.seconds));
    }
  }
}

ServiceEnd FindServiceEnd(const SweepGrid& grid) {
  ServiceEnd end;
  for (std::size_t i = 0; i < grid.polars.size(); ++i) {
    // Starting from true is sound because a row is never empty: GridOf always includes azimuth 0.
    bool any = false, every = true;
    for (std::size_t j = 0; j < grid.azimuths.size(); ++j) {
      const double refused = grid.At(i, j).refused;
      any = any || refused > 0;
      every = every && refused >= 1;
    }
    // The rows ascend, so the first hit is the smallest angle, and the NaN test keeps later rows
    // from replacing it. A row with shares 0, 0.2 and 1 sets the first refusal but not the angle
    // of total refusal.
    if (any && std::isnan(end.firstRefusal)) end.firstRefusal = grid.polars[i];
    if (every && std::isnan(end.allRefused)) end.allRefused = grid.polars[i];
  }
  return end;
}

// The text speaks of "the shares above", so PrintSweep puts it after the grids; the JSON document
// carries the same string.
std::string SeedsNote(SeedMode seeds) {
  return seeds == SeedMode::kSequential
             ? "The seeds are sequential (seed + ray index): consecutive seeds draw alike, so at few rays per incidence "
               "the shares above can be far from what independent seeds (--seeds random, the default) give."
             : "";
}

void WriteGridCsv(std::FILE* csv, const SweepGrid& grid) {
  std::fprintf(csv, "polar_deg,azimuth_deg,refused_fraction,mean_scatter_angle_deg\n");
  // The rows follow the order of the cells, azimuth changing fastest. A cell without an accepted
  // ray prints its NaN mean as text, where the JSON has null.
  for (const SweepCell& c : grid.cells) std::fprintf(csv, "%g,%g,%.6f,%.6f\n", c.polar, c.azimuth, c.refused, c.meanAngle);
}

// The two maps of the picture: the share refused, and the mean scatter angle
// with the range of its colour scale.
struct SweepMaps {
  Grid refused, mean;
  // Starting from the infinities, the first real angle replaces both ends; if they are left as
  // they are, no cell had an accepted ray.
  double meanLo = INFINITY, meanHi = -INFINITY;
};

SweepMaps MapsOf(const SweepGrid& grid) {
  SweepMaps m;
  m.refused.nx = m.mean.nx = static_cast<int>(grid.azimuths.size());
  m.refused.ny = m.mean.ny = static_cast<int>(grid.polars.size());
  m.refused.values.resize(grid.cells.size());
  m.mean.values.resize(grid.cells.size());
  for (std::size_t i = 0; i < grid.polars.size(); ++i) {
    for (std::size_t j = 0; j < grid.azimuths.size(); ++j) {
      const SweepCell& c = grid.At(i, j);
      // The picture's grid takes the column first and SweepGrid the row first, hence the swapped
      // indices.
      m.refused.at(static_cast<int>(j), static_cast<int>(i)) = c.refused;
      m.mean.at(static_cast<int>(j), static_cast<int>(i)) = c.meanAngle;
      // The NaN itself is kept in the map, to be drawn as a cell without a value; only the colour
      // range leaves it out.
      if (!std::isnan(c.meanAngle)) {
        m.meanLo = std::min(m.meanLo, c.meanAngle);
        m.meanHi = std::max(m.meanHi, c.meanAngle);
      }
    }
  }
  // One mean angle, or none, still needs a scale.
  if (!(m.meanHi > m.meanLo)) {
    // A single angle of 12 gets the scale 11.5 to 12.5, and no angle at all gets 0 to 1. The upper
    // end is set from the new lower one, so the order of the two lines matters.
    m.meanLo = std::isfinite(m.meanLo) ? m.meanLo - 0.5 : 0;
    m.meanHi = m.meanLo + 1;
  }
  return m;
}

Figure SweepPicture(const SweepOptions& o, const SweepGrid& grid) {
  Figure figure(1280, 600);
  figure.Title(fmt::format("TQLN7316 sweep: {} rays per incidence, table set {}", o.raysPerIncidence, o.ray.dir), 30, 32);
  const SweepMaps maps = MapsOf(grid);
  // Quarter turns mark the quadrants the plug-in folds together.
  const Axis az{-o.azimuthStep / 2, grid.azimuths.back() + o.azimuthStep / 2, "incidence azimuth (degrees)",
                grid.azimuths.back() >= 180 ? 90.0 : 0.0};
  // Half a step is added at both ends so that each cell is centred on its incidence: angles 0 to
  // 60 in steps of 10 need an axis from -5 to 65.
  const Axis po{-o.polarStep / 2, grid.polars.back() + o.polarStep / 2, "incidence polar angle (degrees)"};
  const Rect left{90, 80, 430, 440}, right{740, 80, 430, 440};
  // The refused share has a fixed scale of 0 to 1, so pictures of different sweeps compare by
  // colour; the mean angle's scale is fitted to each sweep.
  figure.Heatmap(left, az, po, maps.refused, 0, 1, false, "fraction of calls refused");
  figure.Text("refused calls", left.x, left.y - 10, 13);
  figure.Heatmap(right, az, po, maps.mean, maps.meanLo, maps.meanHi, false, "mean scatter angle (degrees)");
  figure.Text("mean scatter angle of accepted rays (grey: none accepted)", right.x, right.y - 10, 13);
  return figure;
}

// A number, or null for NaN (none).
json NumberOrNull(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

json SweepJson(const SweepOptions& o, const SweepGrid& grid, const ServiceEnd& end, const Outputs& outputs) {
  json j = json::object();
  j["tables"] = o.ray.dir;
  j["rays_per_incidence"] = o.raysPerIncidence;
  j["rays"] = grid.rays;
  j["seconds"] = grid.seconds;
  j["normal"] = o.ray.normal;
  j["seeds"] = o.ray.seeds;
  j["seed"] = o.ray.seed;
  j["cells"] = json::array();
  // Each cell carries its own angles, so a reader need not know the order or the number of
  // columns.
  for (const SweepCell& c : grid.cells) {
    j["cells"].push_back(
        {{"polar", c.polar}, {"azimuth", c.azimuth}, {"refused", c.refused}, {"mean_angle", NumberOrNull(c.meanAngle)}});
  }
  // Null in either key means that the sweep found no such angle.
  j["refusals_begin"] = NumberOrNull(end.firstRefusal);
  j["all_refused_from"] = NumberOrNull(end.allRefused);
  j["assumes_independent_seeds"] = true;
  j["seeds_note"] = SeedsNote(o.ray.Seeds());
  j["outputs"] = outputs.Json();
  return j;
}

void PrintGrid(std::ostream& out, const char* title, const std::vector<double>& polars,
               const std::vector<double>& azimuths, const std::vector<SweepCell>& cells, bool refused) {
  out << title << "\n  polar \\ azimuth";
  // Columns are 7 wide, as in the rows below, and the row labels 15, the length of the corner
  // label after its indent.
  for (double a : azimuths) out << fmt::format("{:7g}", a);
  out << "\n";
  for (std::size_t i = 0; i < polars.size(); ++i) {
    out << fmt::format("  {:15g}", polars[i]);
    for (std::size_t j = 0; j < azimuths.size(); ++j) {
      const SweepCell& c = cells[i * azimuths.size() + j];
      // The flag picks both the quantity and its format: a share of 0.25 prints as 25.0, an angle
      // with two decimals.
      const double v = refused ? 100 * c.refused : c.meanAngle;
      if (std::isnan(v)) out << "      -";
      else out << (refused ? fmt::format("{:7.1f}", v) : fmt::format("{:7.2f}", v));
    }
    out << "\n";
  }
}

void PrintSweep(const SweepOptions& o, const SweepGrid& grid, const ServiceEnd& end, std::ostream& out) {
  out << fmt::format("Traced {} rays at {} incidences in {:.2f} s.\n", grid.rays, grid.cells.size(), grid.seconds);
  PrintGrid(out, "Calls refused, percent (rows: incidence polar angle, columns: azimuth, degrees):", grid.polars,
            grid.azimuths, grid.cells, true);
  PrintGrid(out, "Mean scatter angle of the accepted rays, degrees (- where every call was refused):", grid.polars,
            grid.azimuths, grid.cells, false);
  // NaN here means that no cell had a refusal, in which case there can be no angle of total
  // refusal either.
  if (std::isnan(end.firstRefusal)) {
    out << "The plug-in served every call of the sweep.\n";
  } else {
    out << fmt::format("Refusals begin at {:g} degrees polar", end.firstRefusal);
    if (!std::isnan(end.allRefused)) out << fmt::format("; from {:g} degrees on every call is refused", end.allRefused);
    out << ".\n";
  }
  const std::string note = SeedsNote(o.ray.Seeds());
  if (!note.empty()) out << note << "\n";
}

}  // namespace

void SetupSweepCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<SweepOptions>(sub, RunSweep);
  sub.description("Trace a grid of incidences and map the fraction of calls refused and the mean scatter angle.");
  sub.footer(
      "Memory stays the same whatever --rays is. The refusal shares assume independent seeds, as\n"
      "--seeds random gives them: with sequential seeds a few hundred rays can all draw alike.\n"
      "Example: tqln7316 sweep tables --rays 1e4 --polar-step 0.5 --plot sweep.svg");
  // The flags pick which of the shared ray options this subcommand takes; the incidence is not
  // among them, as the grid sets it.
  AddRayOptions(&sub, o->ray, kNormalOption | kSeedOption | kSeedsOption | kPluginOption | kThreadsOption | kJsonOption);
  // A transform and not a check, since the text may be rewritten: a count such as 1e4 has to reach
  // the integer option as a whole number.
  sub.add_option("--rays", o->raysPerIncidence, "Rays per incidence, up to 1e9")
      ->transform(WholeNumber(1, static_cast<double>(kMaxTraceRays)))
      ->capture_default_str();
  // The lower bounds on both steps also keep GridOf's loops finite, as a step of 0 would never
  // pass the limit.
  sub.add_option("--polar-step", o->polarStep, "Step of the incidence polar angle, degrees")
      ->check(FiniteNumber(0.1, 30.0))->capture_default_str();
  sub.add_option("--polar-max", o->polarMax, "Largest incidence polar angle, degrees")
      ->check(FiniteNumber(0.0, 89.0))->capture_default_str();
  sub.add_option("--azimuth-step", o->azimuthStep, "Step of the incidence azimuth, degrees")
      ->check(FiniteNumber(1.0, 360.0))->capture_default_str();
  AddPlotOption(&sub, o->plot, "Write the maps as a picture");
  sub.add_option("--csv", o->csv, "Write the grid to this CSV file");
}

int RunSweep(const SweepOptions& o, std::ostream& out, std::ostream& err) {
  Outputs outputs;
  // Opened before the trace, which can be long, so that an output which is refused stops the run
  // before any ray is traced.
  OutputFile* csv = outputs.Open(o.csv, NamedOutput("grid", "csv"));
  OutputFile* plot = outputs.Open(o.plot, NamedOutput("picture", "plot"));
  Outputs::CheckPictureName(o.plot);
  // The plug-in would refuse every call of a set it can't load; say why first.
  ReadTableSet(o.ray.dir);
  // Lives in this scope because TraceGrid calls the scatter function it provides; it has to be
  // opened before the trace and stay loaded throughout.
  host::LoadedPlugin plugin;
  OpenPlugin(plugin, o.ray.plugin);
  SweepGrid grid = GridOf(o);
  TraceGrid(o.ray.Settings(o.raysPerIncidence), plugin, grid);
  const ServiceEnd end = FindServiceEnd(grid);

  // Written only from the finished grid, and before the status is taken, so that a failed write
  // counts in it and in the document's outputs.
  outputs.Commit(csv, [&](OutputFile& file) { WriteGridCsv(file.stream(), grid); }, err);
  outputs.Commit(plot, [&](OutputFile& file) { file.Write(SweepPicture(o, grid)); }, err);
  const int status = outputs.Status(kExitSuccess);
  if (o.ray.json) {
    // A map, not a verdict: it passes whenever it is drawn.
    PrintJsonDocument(JsonDocument("sweep", {status, true}, SweepJson(o, grid, end, outputs)), out);
  } else {
    PrintSweep(o, grid, end, out);
    outputs.SayWritten(out);
  }
  return status;
}

}  // namespace tqln::tool
