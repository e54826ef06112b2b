/*
 * Builds a complete table set from an analytic model: the tables are computed in memory by several
 * threads, and the files are written once the threads have ended. AddMakeTablesCommand binds the
 * options, and RunMakeTables turns the model's name into its kind, makes its refusals before the
 * long computation starts, and hands the table numbers to BuildTable. A table depends on nothing
 * but the parameters and its own number, so the order in which the threads finish has no effect on
 * the result.
 */
#include "tools/tqln7316/MakeTablesCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/CheckCommand.h"
#include "tools/tqln7316/Inversion.h"
#include "tools/tqln7316/NumberChecks.h"
#include "tools/tqln7316/CommandSetup.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {

using host::TableFilePath;
using host::WriteTableFile;

namespace {

// The last scatter angle a row of the azimuth grid serves is just below 51.
constexpr double kLargestMaxAngle = 50.9;

// The keys are the names the --model check admits, so the at() in RunMakeTables finds any name
// that passed the parsing. A new model needs its name in both places.
const std::map<std::string, ModelKind> kModels = {
    {"gaussian", ModelKind::kGaussian}, {"abg", ModelKind::kAbg}, {"elliptical", ModelKind::kElliptical}};

}  // namespace

// The number gives the incidence angles, and these turn the shared parameters into the model of
// that one node, from which all parts of the table are derived. The parameters must have their
// kind set beforehand.
TableContents BuildTable(const ModelParameters& parameters, int number) {
  const NodeModel model = ModelAt(parameters, NodePolarAngle(number), NodeAzimuthAngle(number));
  TableContents table;
  const auto polar = PolarQuantiles(model);
  std::copy(polar.begin(), polar.end(), table.polar.begin());
  table.scalar = TotalIntegratedScatter(model);
  // Row r covers scatter angles from r to r + 1 degrees. With a cut-off of 40 degrees, row 39 is
  // the last that receives rays; row 40 starts at the cut-off and gets the even spread, in which
  // column c simply holds c degrees.
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const auto row = AzimuthRowQuantiles(model, r);
    // The quantiles are found in double and narrowed here. Near 360 neighbouring floats lie about
    // 3e-5 degrees apart, so the rounding outweighs the error of the inversion there.
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(row[c]);
  }
  return table;
}

CLI::App* AddMakeTablesCommand(CLI::App& app, MakeTablesOptions& o) {
  CLI::App* sub = app.add_subcommand("make-tables", "Write a complete table set built from an analytic scatter model.");
  sub->footer(
      "Scatter angles theta are measured from the incoming ray and azimuths phi in the tables' frame\n"
      "(phi = 0 scatters toward -x at normal incidence, phi = 90 toward +y). The tables are built for\n"
      "incidences in the first quadrant; the plug-in mirrors them into the others.\n"
      "Models:\n"
      "  gaussian    intensity per solid angle exp(-theta^2 / (2 sigma^2)), the same at every azimuth;\n"
      "  abg         BSDF = A / (B + |beta - beta0|^g), beta and beta0 the projections of the scattered\n"
      "              and incoming directions on the surface, so the shape changes with incidence;\n"
      "  elliptical  BSDF = exp(-(u/s1)^2/2 - (v/s2)^2/2), (u, v) = beta - beta0 along and across the\n"
      "              surface azimuth --orientation; s1, s2 are --sigma-major and --sigma-minor: a width\n"
      "              of w degrees spans w * pi / 180 in direction cosines.\n"
      "The intensity of abg and elliptical is the BSDF times the cosine to the surface normal.\n"
      "Each table inverts its model's distribution numerically, to better than 1e-6 degrees. The\n"
      "distribution is cut off above --max-angle (default 40 degrees, inside the plug-in's cone limit\n"
      "of about 40.55 degrees). The table scalar holds the model's total integrated scatter over the\n"
      "hemisphere where it has one (abg); the gaussian and elliptical shapes carry no amplitude and\n"
      "store 0. A directory that already holds a table set is only overwritten with --force.");
  // A transform, unlike a check, may rewrite the text, so o.dir can differ from what was typed.
  sub->add_option("DIR", o.dir, "Table root directory to write (the files go into its ZEV folder)")
      ->required()
      ->transform(HostTableRootForm());
  sub->add_option("--model", o.model, "Scatter model: gaussian, abg or elliptical")
      ->required()
      ->check(CLI::IsMember({"gaussian", "abg", "elliptical"}));
  sub->add_option("--sigma", o.parameters.sigma, "gaussian: width in degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--sigma-growth", o.parameters.sigmaGrowth,
                  "gaussian, elliptical: widths grow by this many degrees per degree of incidence polar angle")
      ->check(FiniteNumber(0))->capture_default_str();
  sub->add_option("--A", o.parameters.a, "abg: A")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--B", o.parameters.b, "abg: B")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--g", o.parameters.g, "abg: g")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--sigma-major", o.parameters.sigmaMajor, "elliptical: width along the orientation, degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--sigma-minor", o.parameters.sigmaMinor, "elliptical: width across it, degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--orientation", o.parameters.orientation,
                  "elliptical: azimuth of the major axis on the surface, degrees from +x")
      ->capture_default_str();
  sub->add_option("--max-angle", o.parameters.maxAngle,
                  "Largest scatter angle in degrees; above the cone limit (40.55) the plug-in tilts differently")
      ->check(FiniteNumber(0.1, kLargestMaxAngle))->capture_default_str();
  sub->add_flag("--force", o.force, "Overwrite a table set already in DIR");
  sub->add_option("--threads", o.threads, "Threads to build with (default: all cores)");
  return sub;
}

int RunMakeTables(MakeTablesOptions o, std::ostream& out, std::ostream& err) {
  // The kind has to be in place before the threads start, because BuildTable receives it with the
  // parameters. The options were passed by value, so the caller's copy stays as it was.
  o.parameters.kind = kModels.at(o.model);
  // An empty path stands for a directory name that is too long. This is tested first, because
  // exists() would merely answer no for an empty path and the search below would find nothing to
  // refuse.
  if (TableFilePath(o.dir, kFirstTableNumber).empty()) {
    err << fmt::format("The directory name is {} characters long; the plug-in accepts at most 379.\n", o.dir.size());
    return kExitUsage;
  }
  // All positions are searched, so a single file left from a partial set is enough to refuse.
  if (!o.force) {
    for (int position = 0; position < kTableCount; ++position) {
      const std::string path = TableFilePath(o.dir, TableNumberAt(position));
      if (std::filesystem::exists(path)) {
        err << "The directory " << o.dir << " already holds a table set (" << path
            << " exists). Add --force to overwrite it.\n";
        return kExitFailed;
      }
    }
  }
  // This is a note and not a refusal: the tables are still built out to the chosen angle.
  if (o.parameters.maxAngle > ConeLimitAngle()) {
    out << fmt::format("Note: scatter angles up to {:g} degrees go beyond the cone limit of {:.2f} degrees; there the "
                  "plug-in tilts with S = cos(theta).\n",
                  o.parameters.maxAngle, ConeLimitAngle());
  }

  // The vector has its full size before the threads start, so its elements never move. A worker
  // writes just to the element whose position it has claimed, which is why no lock is needed.
  std::vector<TableContents> tables(kTableCount);
  // hardware_concurrency() may return 0 when the number of cores is unknown; the clamp makes that
  // one thread. More threads than tables would find no work, so with 35 tables a request for 100
  // starts 35.
  const unsigned threads = std::clamp(o.threads == 0 ? std::thread::hardware_concurrency() : o.threads, 1u,
                                      static_cast<unsigned>(kTableCount));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // The atomic increment gives a position to one worker alone, and a worker that finishes
      // early simply claims the next. Each worker stops at its first claim past the end: with 4
      // threads and 35 tables the counter ends at 39.
      for (int position = next++; position < kTableCount; position = next++) {
        tables[static_cast<std::size_t>(position)] = BuildTable(o.parameters, TableNumberAt(position));
      }
    });
  }
  // The workers refer to local variables of this function, and the tables are complete only when
  // all of them have ended, so nothing may be read or returned before this.
  for (auto& w : workers) w.join();

  // A write that fails ends the command at once; the tables before it are on disk by then.
  for (int position = 0; position < kTableCount; ++position) {
    const std::string path = TableFilePath(o.dir, TableNumberAt(position));
    std::string reason;
    if (!WriteTableFile(path, tables[static_cast<std::size_t>(position)], reason)) {
      err << "Could not write " << path << ": " << reason << ".\n";
      return kExitFailed;
    }
  }
  // Entry k of the polar list is the angle within which k percent of the rays scatter, so entries
  // 50 and 90 are the two figures reported.
  const auto& first = tables.front().polar;
  out << fmt::format("Wrote 35 tables of the {} model to {}.\n", o.model.c_str(),
                std::filesystem::path(TableFilePath(o.dir, kFirstTableNumber)).parent_path().string());
  out << fmt::format("At normal incidence half the rays scatter within {:.3f} degrees and 90% within {:.3f} degrees.\n",
                first[50], first[90]);
  if (o.parameters.kind == ModelKind::kAbg) {
    // TablePosition turns a table number into its index in the vector, the reverse of
    // TableNumberAt.
    out << fmt::format("Total integrated scatter (the table scalar): {:.6g} at normal incidence, {:.6g} at 20 degrees.\n",
                  tables.front().scalar, tables[static_cast<std::size_t>(TablePosition(501))].scalar);
  }
  return kExitSuccess;
}

}  // namespace tqln::tool
