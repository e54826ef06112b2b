#include "tools/tqln7316/commands/SweepCommand.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "plugin/ScatterCall.h"
#include "host/AtomicWrite.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/figures/Plot.h"
#include "tools/tqln7316/figures/Progress.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/analysis/Trace.h"
#include "tools/tqln7316/commands/NumberChecks.h"

namespace tqln::tool {

using host::AtomicFile;
using host::OpenOutputFile;
namespace {

constexpr double kFullTurn = 360.0;

struct SweepCell {
  double polar, azimuth;
  double refused;    // fraction of calls refused
  double meanAngle;  // mean scatter angle of the accepted rays, NaN without any
};

// What a sweep keeps of each ray: whether it was accepted, and its angle.
class AngleSink : public RaySink {
 public:
  explicit AngleSink(const double (&k)[3]) : k_{k[0], k[1], k[2]} {}
  void Add(long long, const RayRecord& ray) override {
    if (ray.result != kCallSucceeded) return;
    ++accepted;
    sum += AngleBetween(k_, ray.direction);
  }
  long long accepted = 0;
  double sum = 0;

 private:
  double k_[3];
};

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

CLI::App* AddSweepCommand(CLI::App& app, SweepOptions& o) {
  CLI::App* sub = app.add_subcommand(
      "sweep", "Trace a grid of incidences and map the fraction of calls refused and the mean scatter angle.");
  sub->footer(
      "Memory stays the same whatever --rays is. The refusal shares assume independent seeds, as\n"
      "--seeds random gives them: with sequential seeds a few hundred rays can all draw alike.\n"
      "Example: tqln7316 sweep tables --rays 1e4 --polar-step 0.5 --plot sweep.svg");
  AddRayOptions(sub, o.ray, kNormalOption | kSeedOption | kSeedsOption | kPluginOption | kThreadsOption | kJsonOption);
  sub->add_option("--rays", o.raysPerIncidence, "Rays per incidence, up to 1e9")
      ->transform(WholeNumber(1, static_cast<double>(kMaxTraceRays)))
      ->capture_default_str();
  sub->add_option("--polar-step", o.polarStep, "Step of the incidence polar angle, degrees")
      ->check(FiniteNumber(0.1, 30.0))->capture_default_str();
  sub->add_option("--polar-max", o.polarMax, "Largest incidence polar angle, degrees")
      ->check(FiniteNumber(0.0, 89.0))->capture_default_str();
  sub->add_option("--azimuth-step", o.azimuthStep, "Step of the incidence azimuth, degrees")
      ->check(FiniteNumber(1.0, 360.0))->capture_default_str();
  AddPlotOption(sub, o.plot, "Write the maps as a picture");
  sub->add_option("--csv", o.csv, "Write the grid to this CSV file");
  return sub;
}

int RunSweep(const SweepOptions& o, std::ostream& out, std::ostream& err) {
  AtomicFile csv, plot;
  std::string error;
  if (!o.csv.empty() && !OpenOutputFile(o.csv, csv, error)) {
    err << "The grid can't be written: " << error << ".\n";
    return kExitFailed;
  }
  if (!o.plot.empty() && !OpenOutputFile(o.plot, plot, error)) {
    err << "The picture can't be written: " << error << ".\n";
    return kExitFailed;
  }
  if (!ReadPictureOption(o.plot, err)) return kExitUsage;
  // The plug-in would refuse every call of a set it can't load; say why first.
  if (ReadTableSet(o.ray.dir, err) == nullptr) return kExitFailed;
  PluginHost plugin;
  if (!OpenPlugin(plugin, o.ray.plugin, err)) return kExitFailed;
  std::vector<double> polars, azimuths;
  for (int i = 0; i * o.polarStep <= o.polarMax + 1e-9; ++i) polars.push_back(i * o.polarStep);
  for (int j = 0; j * o.azimuthStep <= kFullTurn + 1e-9; ++j) azimuths.push_back(j * o.azimuthStep);

  TraceSettings s;
  s.dir = o.ray.dir;
  s.normalZ = o.ray.NormalZ();
  s.rays = o.raysPerIncidence;
  s.seed = o.ray.seed;
  s.seeds = o.ray.Seeds();
  s.threads = o.ray.Threads();

  std::vector<SweepCell> cells;
  const long long total = static_cast<long long>(polars.size() * azimuths.size()) * s.rays;
  std::atomic<long long> done{0};
  double seconds = 0;
  {
    ProgressBar bar(total, done, "sweeping", ErrorStreamIsTerminal());
    for (double polar : polars) {
      for (double azimuth : azimuths) {
        s.thetaDeg = polar;
        s.phiDeg = azimuth;
        double k[3];
        IncidenceDirection(polar, azimuth, k);
        std::vector<AngleSink> sinks(WorkerCount(s), AngleSink(k));
        std::vector<RaySink*> pointers;
        for (AngleSink& sink : sinks) pointers.push_back(&sink);
        const TraceCounts counts = TraceRays(s, plugin.scatter(), &done, pointers);
        seconds += counts.seconds;
        double sum = 0;
        for (const AngleSink& sink : sinks) sum += sink.sum;
        cells.push_back(SweepCell{polar, azimuth,
                                  1.0 - static_cast<double>(counts.accepted) / static_cast<double>(counts.rays),
                                  counts.accepted > 0 ? sum / static_cast<double>(counts.accepted) : NAN});
      }
    }
  }
  // Where the service ends: the smallest polar angle with any refusal, and
  // the smallest where every call is refused.
  double firstRefusal = NAN, allRefused = NAN;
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
  const std::string seedsNote =
      s.seeds == SeedMode::kSequential
          ? "The seeds are sequential (seed + ray index): consecutive seeds draw alike, so at few rays per incidence "
            "the shares above can be far from what independent seeds (--seeds random, the default) give."
          : "";

  int status = kExitSuccess;
  std::vector<std::string> written;
  nlohmann::json outputs = nlohmann::json::object();
  if (!o.csv.empty()) {
    std::fprintf(csv.stream(), "polar_deg,azimuth_deg,refused_fraction,mean_scatter_angle_deg\n");
    for (const SweepCell& c : cells) std::fprintf(csv.stream(), "%g,%g,%.6f,%.6f\n", c.polar, c.azimuth, c.refused, c.meanAngle);
    if (csv.Commit(error)) {
      written.push_back("Wrote the grid to " + o.csv + ".");
      outputs["csv"] = o.csv;
    } else {
      err << "The grid can't be written: " << error << ".\n";
      outputs["csvError"] = error;
      status = kExitFailed;
    }
  }
  if (!o.plot.empty()) {
    Figure figure(1280, 600);
    figure.Title(fmt::format("TQLN7316 sweep: {} rays per incidence, table set {}", s.rays, o.ray.dir), 30, 32);
    Grid refused, mean;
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
    if (!(meanHi > meanLo)) {
      meanLo = std::isfinite(meanLo) ? meanLo - 0.5 : 0;
      meanHi = meanLo + 1;
    }
    // Quarter turns mark the quadrants the plug-in folds together.
    const Axis az{-o.azimuthStep / 2, azimuths.back() + o.azimuthStep / 2, "incidence azimuth (degrees)",
                  azimuths.back() >= 180 ? 90.0 : 0.0};
    const Axis po{-o.polarStep / 2, polars.back() + o.polarStep / 2, "incidence polar angle (degrees)"};
    const Rect left{90, 80, 430, 440}, right{740, 80, 430, 440};
    figure.Heatmap(left, az, po, refused, 0, 1, false, "fraction of calls refused");
    figure.Text("refused calls", left.x, left.y - 10, 13);
    figure.Heatmap(right, az, po, mean, meanLo, meanHi, false, "mean scatter angle (degrees)");
    figure.Text("mean scatter angle of accepted rays (grey: none accepted)", right.x, right.y - 10, 13);
    if (figure.Write(plot.stream(), o.plot, error) && plot.Commit(error)) {
      written.push_back("Wrote the picture to " + o.plot + ".");
      outputs["plot"] = o.plot;
    } else {
      err << "The picture can't be written: " << error << ".\n";
      outputs["plotError"] = error;
      status = kExitFailed;
    }
  }

  if (o.ray.json) {
    nlohmann::json j;
    j["command"] = "sweep";
    j["tables"] = o.ray.dir;
    j["raysPerIncidence"] = s.rays;
    j["rays"] = total;
    j["seconds"] = seconds;
    j["normal"] = o.ray.normal;
    j["seeds"] = o.ray.seeds;
    j["seed"] = o.ray.seed;
    j["cells"] = nlohmann::json::array();
    for (const SweepCell& c : cells) {
      j["cells"].push_back({{"polar", c.polar},
                            {"azimuth", c.azimuth},
                            {"refused", c.refused},
                            {"meanAngle", std::isnan(c.meanAngle) ? nlohmann::json(nullptr) : nlohmann::json(c.meanAngle)}});
    }
    j["refusalsBegin"] = std::isnan(firstRefusal) ? nlohmann::json(nullptr) : nlohmann::json(firstRefusal);
    j["allRefusedFrom"] = std::isnan(allRefused) ? nlohmann::json(nullptr) : nlohmann::json(allRefused);
    j["assumesIndependentSeeds"] = true;
    j["seedsNote"] = seedsNote;
    j["outputs"] = outputs;
    j["exitStatus"] = status;
    out << j.dump(2) << "\n";
    return status;
  }
  out << fmt::format("Traced {} rays at {} incidences in {:.2f} s.\n", total, cells.size(), seconds);
  PrintGrid(out, "Calls refused, percent (rows: incidence polar angle, columns: azimuth, degrees):", polars, azimuths,
            cells, true);
  PrintGrid(out, "Mean scatter angle of the accepted rays, degrees (- where every call was refused):", polars, azimuths,
            cells, false);
  if (std::isnan(firstRefusal)) {
    out << "The plug-in served every call of the sweep.\n";
  } else {
    out << fmt::format("Refusals begin at {:g} degrees polar", firstRefusal);
    if (!std::isnan(allRefused)) out << fmt::format("; from {:g} degrees on every call is refused", allRefused);
    out << ".\n";
  }
  if (!seedsNote.empty()) out << seedsNote << "\n";
  for (const std::string& line : written) out << line << "\n";
  return status;
}

}  // namespace tqln::tool
