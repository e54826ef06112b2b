/*
 * Declares the make-tables command and runs it, turning a scatter model from the command line into
 * a table set on disk, with figures of how closely the plug-in's draws follow the model. The setup
 * binds options to a MakeTablesOptions, which the run takes by value. The run resolves the model,
 * opens its outputs, builds the nodes, commits the set with its manifest, and only then writes the
 * report and prints text or JSON. Both forms of output take their figures from the same nodes.
 */
#include "tools/tqln7316/commands/MakeTablesCommand.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "host/SetManifest.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/commands/ScatterFractionLine.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/commands/NodeFiguresReport.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/text/Progress.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/synthesis/BuildManifest.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"

namespace tqln::tool {

using host::TableFilePath;

// CLI11 writes the parsed values into the fields of *o, so that object has to stay alive through
// the parse. A new option needs a field in MakeTablesOptions and a line here.
void SetupMakeTablesCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<MakeTablesOptions>(sub, RunMakeTables);
  // Goes into the set's manifest, from which ModelOfCommandLine can read the model back through
  // the same option declarations.
  o->commandLine = runner.CommandLine();
  sub.description("Write a complete table set built from an analytic scatter model.");
  // ModelHelp returns a character pointer, so it has to become a std::string before the literal
  // can be appended. The numbers in the text are written out by hand: a change to the promise's
  // bounds or the cone limit has to be carried into the wording too.
  sub.footer(std::string(ModelHelp()) +
      "Entries: the distribution covers the whole half-space the side serves, up to 90 degrees plus the\n"
      "incidence angle, unless --max-angle cuts it off lower (the table scalar still counts the whole half-space;\n"
      "the share cut off is printed for every node). The plug-in's scatter angle is a function of its polar\n"
      "draw: the first percent spread over the cone up to entry 1, linear between the entries above, and nothing\n"
      "beyond entry 100. The entries make that function as close to the model's quantile function as 101\n"
      "entries allow in mean square, the Wasserstein-2 distance of the two scatter angles, with entry 100 tied to\n"
      "entry 99 so that the last percent, which the plug-in spreads evenly from entry 99 to entry 100, puts 0.1 %\n"
      "of the rays above the model's 99.9 % angle, as the model does. Then entries 99 and 100 are placed anew so\n"
      "that the mean and rms angle of the rays the plug-in keeps are the model's, with 0.05 % to 0.2 % of them\n"
      "above the model's 99.9 % angle (where the moments need more or less, entry 100 stays at that bound and\n"
      "the rms alone is met; where no rising row meets them, the fitted one stays), never beyond the model's\n"
      "largest angle. The figures printed compare the scatter angle over the plug-in's 32,767 equally likely\n"
      "polar draws, computed from the entries, with the model's: the KS distance, the ratios of mean and rms\n"
      "angle, the share above the model's 99.9 % angle, and the far wing: the share beyond the model's 99 %\n"
      "angle against the model's 1 %, and the model's power beyond entry 100, which the format can't hold. The\n"
      "model's distribution is inverted to about 1e-10 degrees; azimuth entries are its exact quantiles, held\n"
      "as floats (about 1.5e-5 degrees near 360).\n"
      "The fidelity promise: at every node the KS distance at most 0.005, the mean and rms angle within 0.25 %\n"
      "of the model's, 0.05 % to 0.2 % of the rays above its 99.9 % angle. A row that misses it as placed above\n"
      "is placed anew: fitted to the model's CDF (a narrow lobe over a floor), then moved for the mean and rms\n"
      "by small shifts of many entries in the CDF, each within 0.004 of its percent, rather than of entry 99\n"
      "alone. Where the format can't hold all four, they are held in the order KS distance, share above the\n"
      "99.9 % angle, mean, rms, and the last given up, with a warning that names them, their values and bounds\n"
      "(recorded in the manifest; check and show repeat it); --strict-fidelity makes that a failure (exit 1,\n"
      "the set written). Measured at every node, it holds for Gaussian lobes of 0.1 to 40 degrees alone or over a\n"
      "floor, Lambertian, elliptical, ABg with g up to 2.5 (B down to 1e-8) or B from 1e-4 (g up to 4),\n"
      "Harvey-Shack with s from -2.5 (l down to 0.001), from -3 for l from 0.01, from -3.5 for l from 0.03, and\n"
      "K-correlation with B up to 10 um. It gives up the rms (for the heaviest the mean too) for heavier tails,\n"
      "such as Harvey-Shack with l = 0.001 and s from -2.8 down (0.71 times the model's rms at s = -3.5), ABg\n"
      "with B = 1e-8 and g from 3, K-correlation with B = 100 um and C = 4, and for a lobe of a few degrees over\n"
      "a floor that holds only a few tenths of a percent to 1 % of the light, which falls into the last percent.\n"
      "Wide angles: beyond the cone limit of 40.55 degrees the plug-in tilts by the cosine of the drawn angle.\n"
      "Every angle of 50 degrees or more takes its azimuth from row 50, which holds the azimuths of all of the\n"
      "model's scatter there. At oblique incidence such candidates can fall below the surface and are drawn\n"
      "again; the polar entries there are weighted by 1 / the share kept, so that the rays kept follow the\n"
      "model's scatter angle. Row 50 holds the model's azimuths pooled over those angles, or, where it leaves the\n"
      "smaller light-weighted BSDF error from 50 degrees on (in 2-degree bands and 1-degree sectors), the\n"
      "azimuths fitted to what the side test keeps of it at each angle. What stays off (the azimuth beyond 50\n"
      "degrees, the share drawn again) is printed.\n"
      "BSDF by region: the plug-in's BSDF against the model's in rings about the passed ray bounded by the model's\n"
      "10, 25, 50, 75, 90 and 99 % scatter angles and the rest of the half-space, each cut into eight 45-degree\n"
      "sectors of azimuth (from the frame's u1 toward u2: at normal incidence the surface's +x toward +y), worked\n"
      "out exactly from the entries and from the model: the ratio of the light in each region, the plug-in's over\n"
      "the model's. The worst region holding 1 % of the light or more is printed with where it lies and whether\n"
      "the format limits it there (one azimuth row from 50 degrees on, or the last percent), and the light-weighted\n"
      "mean error; a region off by more than 10 % is a warning, and with --bsdf-tolerance P one off by more than\n"
      "P % fails the run (exit 1, the set written). --report and --json hold every node's whole map.\n"
      "--report FILE.csv writes the figures of every node. A directory that already holds a table set is only\n"
      "overwritten with --force. The set is written beside the ZEV folder and swapped in whole: a failed or\n"
      "interrupted run leaves the old set as it was.\n"
      "Example: tqln7316 make-tables tables --model abg --A 0.01 --B 0.001 --g 2");
  AddDirectoryArgument(&sub, o->dir, "Table root directory to write (the files go into its ZEV folder)");
  AddModelOptions(sub, o->model);
  sub.add_option("--report", o->report, "Write the figures of every node against the model to this CSV file");
  sub.add_flag("--force", o->force, "Overwrite a table set already in DIR");
  AddBsdfToleranceOption(sub, o->bsdfTolerance);
  AddStrictFidelityFlag(&sub, o->strictFidelity);
  AddThreadsOption(&sub, o->threads, "Threads to build with");
  AddJsonOption(&sub, o->json);
}

namespace {

// The report says nothing of a failure beyond the reason.
OutputWords ReportWords() {
  return OutputWords{"report", "The report can't be written: {1}", "Could not write the report {0}: {1}",
                     "The figures of every node are in {0}."};
}

// What the model's options mean for the set, said before the build.
void PrintBuildNotes(const ModelParameters& parameters, std::ostream& out) {
  PrintModelNotes(parameters, out);
  // A set cut off at or below the cone limit gets no note. With --max-angle 60 the reach reads "up
  // to 60 degrees"; from kWholeHalfSpace on it is put in words, since the edge then moves with the
  // incidence angle and no single number fits.
  if (parameters.maxAngle > ConeLimitAngle()) {
    const std::string reach = parameters.maxAngle >= kWholeHalfSpace
                                  ? std::string("to the edge of the half-space (90 degrees plus the incidence angle)")
                                  : fmt::format("up to {:g} degrees", parameters.maxAngle);
    out << fmt::format("Note: scatter angles {} go beyond the cone limit of {:.2f} degrees; there the plug-in tilts "
                       "with S = cos(theta).\n",
                       reach, ConeLimitAngle());
  }
}

// Called after the commit, since its first line says that the tables were written. It needs at
// least one node, the first being taken for normal incidence.
void PrintBuilt(const MakeTablesOptions& o, const std::vector<NodeTable>& nodes, std::ostream& out) {
  const TableContents& first = nodes.front().table;
  out << fmt::format("Wrote 35 tables of the {} model to {}.\n", o.model.model.c_str(),
                     std::filesystem::path(TableFilePath(o.dir, kFirstTableNumber)).parent_path().string());
  // A polar row is indexed by percent, so entry 50 is the angle half the rays stay within and
  // entry 90 the one for 90 %; nothing has to be integrated.
  out << fmt::format("At normal incidence half the rays scatter within {:.3f} degrees and 90% within {:.3f} degrees.\n",
                     first.polar[50], first.polar[90]);
  // Table numbers are not indices into the vector, so table 501 is found through TablePosition.
  out << fmt::format("Total integrated scatter (the table scalar): {:.6g} at normal incidence, {:.6g} at 20 degrees.\n",
                     first.scalar, nodes[static_cast<std::size_t>(TablePosition(501))].table.scalar);
  out << ScatterFractionLine(nodes) << "\n";
  // Kept in a named vector because PlacedBsdfErrors returns pointers into it, which the BSDF
  // verdict still follows.
  const std::vector<NodeFigures> figures = FiguresOf(nodes);
  PrintFigures(figures, o.model.parameters.maxAngle, "model", out);
  PrintFidelity(figures, "model", out);
  PrintBsdfVerdict(PlacedBsdfErrors(figures), "model", o.bsdfTolerance, out);
}

// The 35 nodes, with a bar on a console while they are built (a long build
// of a wide model says how far it is; a pipe gets nothing).
std::vector<NodeTable> BuildWithProgress(const MakeTablesOptions& o) {
  // Shared by the build, which counts finished nodes on several threads, and the bar, hence
  // atomic. It is declared before the bar so that it is destroyed after it.
  std::atomic<long long> built{0};
  ProgressBar bar(kTableCount, built, "building", ProgressOnStandardError());
  return BuildNodeTables(o.model.parameters, ThreadsToUse(o.threads), &built);
}

// Starts from BuiltSetJson, which holds what the nodes alone give, and adds what belongs to this
// run. The model is parsed back from the manifest's own text, so that the document and the
// manifest give it alike. RunMakeTables calls this after the report's commit, so the outputs are
// described when no write is left to do.
nlohmann::json BuiltJson(const MakeTablesOptions& o, const host::ManifestModel& model, const TableSetOutput& set,
                         const std::vector<NodeTable>& nodes, const Outputs& outputs) {
  nlohmann::json j = BuiltSetJson(nodes);
  j["dir"] = o.dir;
  j["folder"] = set.folder().string();
  // The model as the manifest records it: its name and the parameters the build used.
  j["model"] = nlohmann::json::parse(host::ManifestModelText(model));
  // null: the whole half-space the side serves, not cut off.
  j["max_angle_deg"] = o.model.parameters.maxAngle >= kWholeHalfSpace ? nlohmann::json(nullptr)
                                                                      : nlohmann::json(o.model.parameters.maxAngle);
  const std::vector<NodeFigures> figures = FiguresOf(nodes);
  j["fidelity"] = FidelityJson(figures, "model");
  j["bsdf"] = BsdfVerdictJson(PlacedBsdfErrors(figures), o.bsdfTolerance);
  j["outputs"] = outputs.Json();
  return j;
}

}  // namespace

// Works on its own copy of the options, in which ResolveModel settles the model before any later
// step reads its parameters. The order is checks, build, set, report, output: whatever stops the
// run before set.Commit does so while an old set is still in place.
int RunMakeTables(MakeTablesOptions o, std::ostream& out, std::ostream& err) {
  RefuseLongTableRoot(o.dir);
  ResolveModel(o.model, ThreadsToUse(o.threads));
  // The report's file is made, and everything that can stop the set's write
  // checked, before the tables are built: a place that can't take them
  // fails now rather than after the whole build.
  RefuseInsideTableFolder(o.report, o.dir, {"The report", "file", "--report", "figures.csv"});
  Outputs outputs;
  // Called even when no report was asked for and the path is empty. The handle is not used here
  // but passed back to outputs.Commit, likewise in either case.
  OutputFile* report = outputs.Open(o.report, ReportWords());
  TableSetOutput set(o.dir, o.force);
  // With --json the standard output holds the document alone; the notes are messages.
  PrintBuildNotes(o.model.parameters, o.json ? err : out);
  const std::vector<NodeTable> nodes = BuildWithProgress(o);
  RefuseEmptyNodes(nodes);
  // Filled by position, so a field added to ManifestSource or moved within it has to be matched
  // here. The figures and the fidelity record come from the very nodes committed below, which
  // keeps the manifest in step with the tables.
  const host::ManifestSource made{"make-tables",
                                  o.commandLine,
                                  ManifestModelOf(o.model.model, o.model.parameters),
                                  {},
                                  ManifestNodesOf(FiguresOf(nodes)),
                                  ManifestFidelityOf(FiguresOf(nodes), "model"),
                                  {}};
  // Comes before the report and the text, both of which speak of a set that exists. If this
  // throws, neither of them is written.
  set.Commit(TablesOf(nodes), made);
  if (!o.json) PrintBuilt(o, nodes, out);
  if (!o.json) set.SayKept(out);
  outputs.Commit(report, [&](OutputFile& file) { file.Write(FiguresCsv(FiguresOf(nodes))); }, err);
  // A set that misses the promise, or whose BSDF breaches the tolerance, is
  // written all the same, its manifest saying so: it is the closest the
  // format holds, there for show and trace to look into. Asked to be strict,
  // or given a tolerance it breaches, the run fails.
  const std::vector<NodeFigures> figures = FiguresOf(nodes);
  // Without --strict-fidelity this stays false even when nodes miss the promise, and only the
  // warnings tell of it. With the flag, one such node is enough for kExitFailed.
  const bool missed = o.strictFidelity && MissesFidelity(figures);
  const bool beyond = BsdfBeyondTolerance(PlacedBsdfErrors(figures), o.bsdfTolerance);
  // Takes the run's own result and gives the final one, so that the outputs can still count. The
  // same value goes into the JSON outcome and back to the caller, which keeps the document and the
  // exit code in agreement.
  const int status = outputs.Status(missed || beyond ? kExitFailed : kExitSuccess);
  if (o.json) {
    nlohmann::json warnings = FiguresWarnings(figures, o.model.parameters.maxAngle, "model");
    for (nlohmann::json& w : BsdfWarnings(PlacedBsdfErrors(figures), o.bsdfTolerance)) warnings.push_back(std::move(w));
    const RunOutcome outcome(status, !missed && !beyond, std::move(warnings));
    PrintJsonDocument(JsonDocument("make-tables", outcome, BuiltJson(o, *made.model, set, nodes, outputs)), out);
  } else {
    outputs.SayWritten(out);
  }
  return status;
}

}  // namespace tqln::tool
