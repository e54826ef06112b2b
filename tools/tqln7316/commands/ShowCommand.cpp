/*
 * Declares the show subcommand and runs it. The parsed options become a ShowView, either the
 * tables of one polar node or the neighbours of one incidence, and the steps of RunShow fill in
 * and pass on that one view. The order matters: outputs are opened, the view is built, its tables
 * are read and worked out, then the blend, then the comparison with a given model. Printing and
 * drawing come last; the helpers for text, CSV and JSON take the view as const and hold good only
 * once it is worked out.
 */
#include "tools/tqln7316/commands/ShowCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/HostRandom.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/BsdfErrorReport.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/commands/ManifestReport.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/figures/ShowPicture.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ScatterFractionLine.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/synthesis/ModelBsdf.h"

namespace tqln::tool {

namespace {

// A table none of whose candidates the side test keeps refuses every call.
// Said on `err`, and given for the document's warnings.
nlohmann::json WarnOfRefusingTables(const ShowOptions& o, const ShowView& view, std::ostream& err) {
  // Made an array at once, so that a run with nothing to warn of gives an empty list in the
  // document, not null.
  nlohmann::json warnings = nlohmann::json::array();
  for (const ShownTable& t : view.tables) {
    // Only a share of nothing at all is warned of here; a table that keeps even a few candidates
    // shows its share in the summary instead.
    if (t.light.accepted <= 0) {
      // One string serves both places, so the error stream and the document can't differ in
      // wording; the document also carries the number as a field of its own.
      const std::string warning = fmt::format(
          "No candidate of table {} lies on the side of the normal {}: the plug-in would refuse every call that picks it.",
          t.number, o.normal);
      err << warning << "\n";
      warnings.push_back(JsonWarning(warning, {{"table", t.number}}));
    }
  }
  return warnings;
}

// The TIS the host wants at what is shown: the blend's at the incidence, the
// highlighted table's at its node.
double ShownTis(const ShowView& view) {
  // With a blend the highlighted table is not looked at, and the scalar is the one WorkOutBlend
  // has left in the view.
  if (view.blend) return view.blendScalar;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) return t.scalar;
  }
  // Reached only when no table of the view has the highlighted number. In the JSON summary
  // nlohmann writes a NaN as null.
  return std::numeric_limits<double>::quiet_NaN();
}

// Words for the place that ShownTis gives the value of. Both choose by view.blend, and must go on
// doing so, since PrintSummary hands the pair to one line of text.
std::string ShownIncidence(const ShowView& view) {
  return view.blend ? fmt::format("at {:g}, {:g} degrees", view.thetaDeg, view.phiDeg)
                    : fmt::format("at table {}'s incidence ({:g}, {:g} degrees)", view.highlighted,
                                  NodePolarAngle(view.highlighted), NodeAzimuthAngle(view.highlighted));
}

// The scalars, of every table, give the range the host's fraction takes over
// the grid; a file that can't be read as a table gives none (NaN), and is
// check's to report, not show's.
void PrintSummary(const ShowOptions& o, const ShowView& view, const std::vector<double>& scalars, std::ostream& out) {
  // The heading differs by view: an incidence is placed within its cell by two fractions, while a
  // polar node is named by its tables.
  if (view.blend) {
    out << fmt::format("Incidence {:g}, {:g} degrees (folded azimuth {:.4g}) in the cell of table {}: fractions {:.12g} "
                       "polar and {:.12g} azimuth.\n",
                       view.thetaDeg, view.phiDeg, view.cell.incidence.azimuth, view.cell.base, view.cell.fp, view.cell.fa);
    // Left out when no call is refused, so the line appears only where the blend stands for less
    // than all the calls.
    if (view.refusedShare > 0) {
      out << fmt::format("A share of {:.4f} of the calls picks a table the set lacks and is refused; the blend is of the "
                         "others.\n",
                         view.refusedShare);
    }
  } else {
    // The hundreds of a table number are its polar node: 305 / 100 is 3 in whole numbers, which
    // prints as tables 301 to 307.
    const int node = view.highlighted / 100;
    out << fmt::format("Polar node {:g} degrees: tables {}01 to {}07 of {}.\n", NodePolarAngle(view.highlighted), node, node,
                       o.dir);
  }
  // The column widths are set by hand to agree with the format of the rows below; a change to one
  // needs the other.
  out << "  table  weight   incidence (deg)   TIS (scalar)   mean theta   rms theta   row 50 serves   on the normal's side\n";
  for (const ShownTable& t : view.tables) {
    // The weight is a chance of being picked at one incidence, so a node view, which has no such
    // choice, prints a dash there.
    out << fmt::format("  {:5}  {:<9}{:6.2f}, {:6.2f}    {:12.6g}   {:10.4f}   {:9.4f}   {:>13}   {:>20}\n", t.number,
                       view.blend ? fmt::format("{:.4g}", t.weight) : std::string("-"), NodePolarAngle(t.number), NodeAzimuthAngle(t.number), t.scalar, DrawnMean(t.polar),
                       DrawnRms(t.polar), Percent(t.light.row50), Percent(t.light.accepted));
  }
  if (view.blend) {
    out << fmt::format("  blend  TIS {:.6g}, row 50 serves {}, {} on the normal's side.\n", view.blendScalar,
                       Percent(view.blendRow50), Percent(view.blendAccepted));
  }
  out << "Nothing lies beyond a table's last entry; the last percent of its rays is spread evenly from entry 99 to it:";
  // The sentence is built table by table: the first follows the colon with no comma, each later
  // one is led by a comma, and the full stop comes after the loop.
  for (std::size_t i = 0; i < view.tables.size(); ++i) {
    const ShownTable& t = view.tables[i];
    out << fmt::format("{} {} {:.2f} to {:.2f} degrees", i == 0 ? "" : ",", t.number, t.entry99, t.lastEntry);
  }
  out << ".\n";
  if (view.perUnitScatter) {
    out << "A table scalar is 0 or not a number, so the BSDF is shown per unit of total integrated scatter.\n";
  }
  // The scalars here are those of the whole set, not just of the tables listed above, so the range
  // covers the grid.
  out << ScatterFractionLine(ShownTis(view), ShownIncidence(view), scalars) << "\n";
}

// Long form: all curves share four columns, and the first tells them apart, by table number or the
// word blend. The numbers are written with fmt's plain {}, the shortest form that reads back as
// the same value, not rounded as in the printed summary.
std::string CurvesCsv(const ShowView& view) {
  std::string text = "curve,weight,rho,bsdf_per_sr\n";
  for (const ShownTable& t : view.tables) {
    for (const BsdfPoint& p : t.curve) text += fmt::format("{},{},{},{}\n", t.number, t.weight, p.rho, p.bsdf);
  }
  // The blend is already weighted, so it gets a weight of 1, which keeps its rows in the same
  // columns as the tables'.
  for (const BsdfPoint& p : view.blendCurve) text += fmt::format("blend,1,{},{}\n", p.rho, p.bsdf);
  return text;
}

// Holds the same figures as PrintSummary, unrounded and under fixed keys. RunShow adds the
// manifest, the comparison with the model and the outputs afterwards, as they are not part of the
// view.
nlohmann::json SummaryJson(const ShowOptions& o, const ShowView& view) {
  nlohmann::json j = nlohmann::json::object();
  j["dir"] = o.dir;
  j["view"] = view.blend ? "incidence" : "polar node";
  j["normal"] = o.normal;
  j["per_unit_scatter"] = view.perUnitScatter;
  j["host_scatter_fraction"] = ShownTis(view);
  for (const ShownTable& t : view.tables) {
    // The key does not exist before the first table: nlohmann creates it as null, and push_back
    // turns null into an array.
    j["tables"].push_back({{"table", t.number},
                           {"weight", t.weight},
                           {"scalar", t.scalar},
                           {"mean_theta_deg", DrawnMean(t.polar)},
                           {"rms_theta_deg", DrawnRms(t.polar)},
                           {"row50_share", t.light.row50},
                           {"accepted_share", t.light.accepted},
                           {"redrawn_share", t.light.redrawn},
                           {"entry99_deg", t.entry99},
                           {"last_entry_deg", t.lastEntry}});
  }
  // These three keys exist only for an incidence; a reader should go by "view" before looking for
  // them.
  if (view.blend) {
    j["incidence"] = {{"theta_deg", view.thetaDeg}, {"phi_deg", view.phiDeg}, {"fp", view.cell.fp}, {"fa", view.cell.fa}};
    j["refused_share"] = view.refusedShare;
    j["blend"] = {{"scalar", view.blendScalar}, {"row50_share", view.blendRow50}, {"accepted_share", view.blendAccepted}};
  }
  return j;
}

const char kShowHelp[] =
    "Worked out from the entries, not sampled: the scatter angle theta of each of the 32,767 equally\n"
    "likely polar draws, the azimuth from the grid row of theta, the tilt of the incoming ray by them\n"
    "and the side test, as the plug-in does them. The BSDF is the table scalar (the node's total\n"
    "integrated scatter) times the light per projected solid angle, averaged around rings of\n"
    "|beta - beta0| on log-log axes (beta: the scattered direction's projection on the surface, beta0\n"
    "the passed direction's). A set cut off at make-tables' --max-angle holds the scatter within the\n"
    "cut, normalised, beside the whole total integrated scatter: the BSDF shown is then high by the\n"
    "share cut off, which make-tables reports.\n"
    "  --table NNN         the seven tables of NNN's polar node, each at its node, NNN highlighted and\n"
    "                      its azimuth mapped (default: table 101);\n"
    "  --incidence T,P     one incidence: its four neighbours, each weighted by the chance that a call\n"
    "                      picks it (its bilinear weight, over the 32,767 draws), drawn at that\n"
    "                      incidence, and their blend.\n"
    "Prints each table's scalar, mean and rms scatter angle and the share of the light that azimuth\n"
    "row 50 serves (every draw of 50 degrees and more takes its azimuths), and its last entry, beyond\n"
    "which it scatters nothing.\n"
    "Given the model options the set was built from (--model lambertian --rho 0.85, say), it also\n"
    "compares the BSDF with the model's by region, exactly: rings about the passed ray at the model's\n"
    "10, 25, 50, 75, 90 and 99 % scatter angles and beyond, in 45-degree sectors of azimuth (0 toward\n"
    "+x at normal incidence); it prints the worst region of 1 % of the light or more, where it lies,\n"
    "the light-weighted mean error and a warning above 10 %, the picture maps the ratio in every\n"
    "region, and --json holds the whole map. With --incidence the blend is compared, with --table the\n"
    "table named at its node.\n"
    "Example: tqln7316 show tables --incidence 12.5,40 --plot bsdf.svg";

// A table's number, 101 to 507.
CLI::Validator TableNumberCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Zero stands for text that is no number at all, so one test at the end, IsTableNumber,
        // covers both unreadable text and numbers outside the grid.
        int number = 0;
        try {
          std::size_t used = 0;
          number = std::stoi(text, &used);
          // std::stoi stops quietly at the first character that is not a digit: "101x" gives 101
          // with used 3 against a size of 4, and is turned down here.
          if (used != text.size()) number = 0;
        } catch (...) {
          // std::stoi throws on text without digits and on numbers too large for an int; both
          // become an ordinary refusal with the message below.
          number = 0;
        }
        // To CLI11 an empty string means that the value passes; anything else is the error
        // message.
        return IsTableNumber(number) ? std::string() : text + " is not a table number (101 to 507)";
      },
      "NNN");
}

}  // namespace

void SetupShowCommand(CLI::App& sub, CommandRunner& runner) {
  // The options are shared with the bound run, so the references given to CLI11 below stay valid
  // after this function returns, until parsing has filled them and RunShow reads them.
  const auto o = runner.BindOptions<ShowOptions>(sub, RunShow);
  sub.description("Show the BSDF that a table set implies, as the plug-in will scatter.");
  sub.footer(kShowHelp);
  AddDirectoryArgument(&sub, o->dir, "Table root directory (the files lie in its ZEV folder)");
  auto* table = sub.add_option("--table", o->table, "Show the polar node of this table (101 to 507)")
                    ->check(TableNumberCheck());
  // Excluding --table lets RunShow choose the view by whether the incidence is empty, with no rule
  // needed for both being given.
  sub.add_option("--incidence", o->incidence, "Incidence THETA,PHI in degrees: polar angle from +z and azimuth from +x")
      ->check(IncidenceCheck())
      ->excludes(table);
  AddPlotOption(&sub, o->plot, "Write the picture here");
  sub.add_option("--csv", o->csv, "Write the BSDF curves here: curve, weight, |beta - beta0|, BSDF");
  sub.add_option("--normal", o->normal, "Surface normal: +z or -z; candidates on its far side are drawn again")
      ->check(CLI::IsMember({"+z", "-z"}))
      ->capture_default_str();
  AddJsonOption(&sub, o->json);
  // The model options of make-tables, all optional: given, or recorded in
  // the set's manifest, the model's BSDF is drawn over the set's; given,
  // the BSDF is also compared with the model's by region.
  AddModelOptions(sub, o->source, false);
}

namespace {

// The model given, or else the one the manifest records (a model it can't
// resolve any more is left out: the picture is of the tables), at the
// incidence shown: the blend's, or the highlighted table's node.
ShownSource SourceOf(const ShowOptions& o, const host::ManifestRead& manifest, const ShowView& view) {
  // Returned as it is, without curve or label, in three cases: the manifest records no model, the
  // recorded model can't be resolved, or the view is per unit of scatter.
  ShownSource shown;
  // A copy, because the options are const and both the manifest's model and the resolved
  // parameters are written into it.
  ModelOptions source = o.source;
  std::string from = "given";
  // A model given by the user is resolved outside any try, so an error in it ends the run; only
  // the manifest's model may fail quietly.
  if (!source.model.empty()) {
    ResolveModel(source);
  } else {
    if (!ModelOfCommandLine(manifest.commandLine, source)) return shown;
    from = "from the manifest";
    try {
      ResolveModel(source);
    } catch (const std::invalid_argument&) {
      return shown;
    }
  }
  // The tables' BSDF per unit of scatter has no absolute model to match.
  if (view.perUnitScatter) return shown;
  // The model must be taken at the same incidence as the tables it is drawn over, hence the same
  // choice by view.blend as in ShownTis.
  const double theta = view.blend ? view.thetaDeg : NodePolarAngle(view.highlighted);
  const double phi = view.blend ? view.phiDeg : NodeAzimuthAngle(view.highlighted);
  shown.curve = ModelBsdfOverDisc(source.parameters, theta, phi);
  shown.label = fmt::format("source model ({}, {})", source.model, from);
  return shown;
}

}  // namespace

// The status comes from the outputs alone: neither a warning nor a poor match with the model
// changes it. Errors are thrown on to RunCommand, which tells std::invalid_argument (bad usage)
// from other failures.
int RunShow(const ShowOptions& o, std::ostream& out, std::ostream& err) {
  // The places to write to are checked before the work.
  Outputs outputs;
  OutputFile* plot = outputs.Open(o.plot, PlacedOutput("picture", "plot"));
  OutputFile* csv = outputs.Open(o.csv, PlacedOutput("curves", "csv"));
  Outputs::CheckPictureName(o.plot);
  double normalZ = 1;
  ParseNormal(o.normal, normalZ);

  double thetaDeg = 0, phiDeg = 0;
  ParseIncidence(o.incidence, thetaDeg, phiDeg);
  // A table that was not given reaches NodeView as 0. The two angles are used only when an
  // incidence was given.
  ShowView view = o.incidence.empty() ? NodeView(o.table, normalZ) : IncidenceView(thetaDeg, phiDeg, normalZ);
  std::vector<int> numbers;
  for (const ShownTable& t : view.tables) numbers.push_back(t.number);
  const CheckedTables tables = ReadCheckedTables(o.dir, numbers);
  // The tables come first, since the blend is made from them; WorkOutBlend applies to an incidence
  // only.
  WorkOutTables(view, tables);
  if (view.blend) WorkOutBlend(view);
  std::optional<BsdfError> bsdf;
  // Only a model given on the command line is compared; one from the manifest is at most drawn in
  // the picture.
  if (!o.source.model.empty()) {
    ModelOptions source = o.source;
    ResolveModel(source);
    bsdf = ViewBsdfError(source.parameters, view, *tables.set);
  }
  // Table number 0 marks the blend. The entry points into bsdf, which must therefore stay alive
  // and unchanged for as long as maps is used.
  const std::vector<PlacedBsdfError> maps = {PlacedBsdfError{view.blend ? 0 : view.highlighted, bsdf ? &*bsdf : nullptr}};
  const host::ManifestRead manifest = host::ReadManifest(o.dir);
  // The model's curve serves only the picture, so without --plot the manifest's model is never
  // resolved.
  const ShownSource source = plot != nullptr ? SourceOf(o, manifest, view) : ShownSource{};
  // With --json the output stream must hold a single document, so none of the text may go there.
  if (!o.json) {
    PrintProvenance(manifest, out);
    PrintSummary(o, view, tables.scalars, out);
    if (bsdf) PrintBsdfVerdict(maps, "model", kNoBsdfTolerance, out, false);
  }
  // Called in both modes: the error stream gets the warnings even when the returned list goes
  // unused.
  nlohmann::json warnings = WarnOfRefusingTables(o, view, err);
  // A failed CSV does not keep the picture from being written.
  outputs.Commit(csv, [&](OutputFile& file) { file.Write(CurvesCsv(view)); }, err);
  outputs.Commit(plot, [&](OutputFile& file) {
    file.Write(ShowPicture(view, o.dir, o.normal, source, bsdf ? &*bsdf : nullptr));
  }, err);
  // Taken after both commits, as a file that failed to be written shows in it.
  const int status = outputs.Status(kExitSuccess);
  if (o.json) {
    nlohmann::json summary = SummaryJson(o, view);
    summary["manifest"] = ManifestJson(manifest);
    if (bsdf) {
      summary["bsdf"] = BsdfErrorJson(*bsdf);
      summary["bsdf"]["verdict"] = BsdfVerdictJson(maps, kNoBsdfTolerance);
      // The comparison's warnings join those about refusing tables, so the document carries one
      // list.
      for (nlohmann::json& w : BsdfWarnings(maps, kNoBsdfTolerance, false)) warnings.push_back(std::move(w));
    }
    summary["outputs"] = outputs.Json();
    // What the tables imply, not a verdict on them: it passes once worked out.
    PrintJsonDocument(JsonDocument("show", RunOutcome(status, true, warnings), summary), out);
  } else {
    outputs.SayWritten(out);
  }
  return status;
}

}  // namespace tqln::tool
