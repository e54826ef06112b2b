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
#include "tools/tqln7316/commands/PanelLines.h"
#include "tools/tqln7316/figures/RatioMap.h"
#include "tools/tqln7316/figures/TablePictures.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ScatterFractionLine.h"
#include "tools/tqln7316/commands/JsonDocument.h"

namespace tqln::tool {

namespace {

constexpr Colour kBlendColour = {0.0, 0.0, 0.0};
constexpr Colour kCutColours[kCutCount] = {{0.35, 0.35, 0.35}, {0.00, 0.50, 0.50}};
// The principal cuts are drawn when they differ by more than this (light-
// weighted, relative): a BSDF that is the same in every direction around
// beta0 keeps them within the grain of the draws, a few tenths of a percent.
constexpr double kCutsDifferBy = 0.05;

std::string Percent(double share) { return fmt::format("{:.2f} %", 100 * share); }

// A table none of whose candidates the side test keeps refuses every call.
// Said on `err`, and given for the document's warnings.
nlohmann::json WarnOfRefusingTables(const ShowOptions& o, const ShowView& view, std::ostream& err) {
  nlohmann::json warnings = nlohmann::json::array();
  for (const ShownTable& t : view.tables) {
    if (t.light.accepted <= 0) {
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
  if (view.blend) return view.blendScalar;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) return t.scalar;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::string ShownIncidence(const ShowView& view) {
  return view.blend ? fmt::format("at {:g}, {:g} degrees", view.thetaDeg, view.phiDeg)
                    : fmt::format("at table {}'s incidence ({:g}, {:g} degrees)", view.highlighted,
                                  NodePolarAngle(view.highlighted), NodeAzimuthAngle(view.highlighted));
}

// The scalars, of every table, give the range the host's fraction takes over
// the grid; a file that can't be read as a table gives none (NaN), and is
// check's to report, not show's.
void PrintSummary(const ShowOptions& o, const ShowView& view, const std::vector<double>& scalars, std::ostream& out) {
  if (view.blend) {
    out << fmt::format("Incidence {:g}, {:g} degrees (folded azimuth {:.4g}) in the cell of table {}: fractions {:.12g} "
                       "polar and {:.12g} azimuth.\n",
                       view.thetaDeg, view.phiDeg, view.cell.incidence.azimuth, view.cell.base, view.cell.fp, view.cell.fa);
    if (view.refusedShare > 0) {
      out << fmt::format("A share of {:.4f} of the calls picks a table the set lacks and is refused; the blend is of the "
                         "others.\n",
                         view.refusedShare);
    }
  } else {
    const int node = view.highlighted / 100;
    out << fmt::format("Polar node {:g} degrees: tables {}01 to {}07 of {}.\n", NodePolarAngle(view.highlighted), node, node,
                       o.dir);
  }
  out << "  table  weight   incidence (deg)   TIS (scalar)   mean theta   rms theta   row 50 serves   on the normal's side\n";
  for (const ShownTable& t : view.tables) {
    out << fmt::format("  {:5}  {:<9}{:6.2f}, {:6.2f}    {:12.6g}   {:10.4f}   {:9.4f}   {:>13}   {:>20}\n", t.number,
                       view.blend ? fmt::format("{:.4g}", t.weight) : std::string("-"), NodePolarAngle(t.number), NodeAzimuthAngle(t.number), t.scalar, DrawnMean(t.polar),
                       DrawnRms(t.polar), Percent(t.light.row50), Percent(t.light.accepted));
  }
  if (view.blend) {
    out << fmt::format("  blend  TIS {:.6g}, row 50 serves {}, {} on the normal's side.\n", view.blendScalar,
                       Percent(view.blendRow50), Percent(view.blendAccepted));
  }
  out << "Nothing lies beyond a table's last entry; the last percent of its rays is spread evenly from entry 99 to it:";
  for (std::size_t i = 0; i < view.tables.size(); ++i) {
    const ShownTable& t = view.tables[i];
    out << fmt::format("{} {} {:.2f} to {:.2f} degrees", i == 0 ? "" : ",", t.number, t.entry99, t.lastEntry);
  }
  out << ".\n";
  if (view.perUnitScatter) {
    out << "A table scalar is 0 or not a number, so the BSDF is shown per unit of total integrated scatter.\n";
  }
  out << ScatterFractionLine(ShownTis(view), ShownIncidence(view), scalars) << "\n";
}

std::string CurvesCsv(const ShowView& view) {
  std::string text = "curve,weight,rho,bsdf_per_sr\n";
  for (const ShownTable& t : view.tables) {
    for (const BsdfPoint& p : t.curve) text += fmt::format("{},{},{},{}\n", t.number, t.weight, p.rho, p.bsdf);
  }
  for (const BsdfPoint& p : view.blendCurve) text += fmt::format("blend,1,{},{}\n", p.rho, p.bsdf);
  return text;
}

nlohmann::json SummaryJson(const ShowOptions& o, const ShowView& view) {
  nlohmann::json j = nlohmann::json::object();
  j["dir"] = o.dir;
  j["view"] = view.blend ? "incidence" : "polar node";
  j["normal"] = o.normal;
  j["per_unit_scatter"] = view.perUnitScatter;
  j["host_scatter_fraction"] = ShownTis(view);
  for (const ShownTable& t : view.tables) {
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
  if (view.blend) {
    j["incidence"] = {{"theta_deg", view.thetaDeg}, {"phi_deg", view.phiDeg}, {"fp", view.cell.fp}, {"fa", view.cell.fa}};
    j["refused_share"] = view.refusedShare;
    j["blend"] = {{"scalar", view.blendScalar}, {"row50_share", view.blendRow50}, {"accepted_share", view.blendAccepted}};
  }
  return j;
}

void AzimuthPanel(Figure& figure, const Rect& r, const AzimuthMap& map) {
  // Bands up to the last that gets light, so that a narrow table fills the map.
  int top = 0;
  for (int row = 0; row < kAzimuthRowCount; ++row) {
    if (map.bandShare[static_cast<std::size_t>(row)] > 0) top = row;
  }
  Grid grid;
  grid.nx = kAzimuthMapBins;
  grid.ny = top + 1;
  grid.values.assign(static_cast<std::size_t>(grid.nx * grid.ny), 0.0);
  // An even spread sits mid-scale.
  double peak = 2;
  for (int row = 0; row <= top; ++row) {
    for (int bin = 0; bin < kAzimuthMapBins; ++bin) {
      const double v = map.At(row, bin);
      grid.at(bin, row) = v;
      if (std::isfinite(v)) peak = std::max(peak, v);
    }
  }
  figure.Heatmap(r, Axis{0, 360, "scatter azimuth φ (degrees)", 45}, Axis{0, static_cast<double>(top + 1), top == kLastAzimuthRow ? "θ band (degrees; the top one: 50 and more)" : "θ band (degrees)"},
                 grid, 0, peak, false, "azimuth density (1 = even)");
}

// The tables' lines a colour each, the highlighted one solid.
void DrawCurves(Figure& figure, const ShowView& view) {
  const std::string yLabel = view.perUnitScatter ? "log10 BSDF per unit TIS (1/sr)" : "log10 BSDF (1/sr)";
  std::vector<BsdfLine> lines;
  std::vector<AngleLine> angles;
  for (std::size_t i = 0; i < view.tables.size(); ++i) {
    const ShownTable& t = view.tables[i];
    const bool dashed = view.blend || t.number != view.highlighted;
    const std::string label = view.blend ? fmt::format("{}  weight {:.3g}", t.number, t.weight)
                                         : fmt::format("{}  azimuth {:g}°", t.number, NodeAzimuthAngle(t.number));
    lines.push_back(BsdfLineOf(t.curve, CurveColour(static_cast<int>(i)), label, dashed));
    angles.push_back(AngleLineOf(t.polar, CurveColour(static_cast<int>(i)), fmt::format("{}", t.number), dashed));
    // Where each table's light ends: its last entry.
    lines.back().markEnd = true;
    angles.back().markTop = true;
  }
  if (view.blend) lines.push_back(BsdfLineOf(view.blendCurve, kBlendColour, "blend", false));
  // Where the light is not the same in every direction around beta0, the
  // ring average hides it: the cuts along x and y of the blend, or of the
  // highlighted table, show it.
  const ShownTable* cutTable = nullptr;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) cutTable = &t;
  }
  const double difference = view.blend ? view.blendCutDifference : cutTable->cutDifference;
  const bool cuts = difference > kCutsDifferBy;
  if (cuts) {
    const std::string whose = view.blend ? "blend" : fmt::format("{}", view.highlighted);
    for (int c = 0; c < kCutCount; ++c) {
      lines.push_back(BsdfLineOf(view.blend ? view.blendCuts[c] : cutTable->cuts[c], kCutColours[c],
                                 fmt::format("{} along φ = {}°", whose, c == 0 ? 0 : 90), false));
    }
  }
  const Rect bsdf{100, 100, 700, 640};
  BsdfPanel(figure, bsdf, lines, yLabel);
  figure.Text("BSDF averaged around rings of |β − β0| (β: the scattered direction on the surface; β0: the passed one)",
              bsdf.x, bsdf.y - 12, 12);
  const Rect cdf{920, 100, 440, 280};
  ScatterAnglePanel(figure, cdf, angles);
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 12, 13);
  figure.Text("Squares: each table's last entry, where its light ends; the last percent of its rays is spread evenly "
              "from entry 99 up to it.",
              bsdf.x, 802, 13);
  if (cuts) {
    figure.Text(fmt::format("Not the same in every direction: the cuts along φ = 0° and 90° (±{:g}° each) differ by {:.0f} %, "
                            "which the ring average hides.",
                            kCutHalfWidthDeg, 100 * difference),
                bsdf.x, 822, 13);
  }
}

void DrawAzimuthMap(Figure& figure, const ShowView& view) {
  const Rect map{920, 470, 440, 270};
  const ShownTable* mapped = nullptr;
  for (const ShownTable& t : view.tables) {
    if (t.number == view.highlighted) mapped = &t;
  }
  AzimuthPanel(figure, map, view.blend ? view.blendAzimuth : mapped->azimuth);
  figure.Text(view.blend ? "azimuth per 1° band of θ, the blend (mirrored into the incidence's quadrant)"
                         : fmt::format("azimuth per 1° band of θ, table {}", view.highlighted),
              map.x, map.y - 12, 13);
}

// What the tables hold beside the curves: each scalar and the light that
// row 50 serves (all draws of 50 degrees and more take its azimuths).
// Columns at fixed places: the figure's font is proportional.
void DrawTableRows(Figure& figure, const ShowView& view) {
  static constexpr double kColumns[] = {100, 170, 250, 420, 560, 660, 760};
  const auto row = [&](double y, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < std::size(kColumns); ++i) figure.Text(cells[i], kColumns[i], y, 13);
  };
  double y = 852;
  row(y, {"table", "weight", "TIS (table scalar)", "row 50 serves", "mean θ", "rms θ", "on the normal's side"});
  for (const ShownTable& t : view.tables) {
    y += 19;
    // The tables of a polar node are each drawn alone: no weight.
    row(y, {fmt::format("{}", t.number), view.blend ? fmt::format("{:.4g}", t.weight) : std::string("-"), fmt::format("{:.6g}", t.scalar),
            Percent(t.light.row50), fmt::format("{:.3f}°", DrawnMean(t.polar)), fmt::format("{:.3f}°", DrawnRms(t.polar)),
            Percent(t.light.accepted)});
  }
  if (view.blend) {
    y += 19;
    row(y, {"blend", "1", fmt::format("{:.6g}", view.blendScalar), Percent(view.blendRow50), "", "",
            Percent(view.blendAccepted)});
    if (view.refusedShare > 0) {
      y += 19;
      figure.Text(fmt::format("A share of {:.3f} of the calls picks a table the set lacks and is refused.", view.refusedShare),
                  100, y, 13);
    }
  }
  if (view.perUnitScatter) {
    figure.Text("A table scalar is 0 or not a number: the BSDF is shown per unit of total integrated scatter.", 100, y + 24,
                13);
  }
}

// With the model the set was built from, the picture is wider: the BSDF by
// region against it stands right of the other panels.
constexpr int kPictureWidth = 1500, kWithBsdfMapWidth = 2010, kPictureHeight = 1040;
const Rect kBsdfMap{1490, 100, 380, 380};

Figure ShowPicture(const ShowOptions& o, const ShowView& view, const BsdfError* bsdf) {
  Figure figure(bsdf ? kWithBsdfMapWidth : kPictureWidth, kPictureHeight);
  const std::string what = view.blend ? fmt::format("incidence {:g}, {:g} degrees, the blend of its neighbours", view.thetaDeg,
                                                    view.phiDeg)
                                      : fmt::format("the seven tables of polar node {:g} degrees",
                                                    NodePolarAngle(view.highlighted));
  figure.Title(fmt::format("TQLN7316 show: {}", what), 30, 32);
  figure.Text(fmt::format("table set {}; normal {}; worked out from the entries as the plug-in draws from them, not sampled",
                          o.dir, o.normal),
              30, 54, 13);
  DrawCurves(figure, view);
  DrawAzimuthMap(figure, view);
  DrawTableRows(figure, view);
  if (bsdf) DrawBsdfMap(figure, kBsdfMap, *bsdf, "the plug-in's", "model");
  return figure;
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
        int number = 0;
        try {
          std::size_t used = 0;
          number = std::stoi(text, &used);
          if (used != text.size()) number = 0;
        } catch (...) {
          number = 0;
        }
        return IsTableNumber(number) ? std::string() : text + " is not a table number (101 to 507)";
      },
      "NNN");
}

}  // namespace

void SetupShowCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<ShowOptions>(sub, RunShow);
  sub.description("Show the BSDF that a table set implies, as the plug-in will scatter.");
  sub.footer(kShowHelp);
  AddDirectoryArgument(&sub, o->dir, "Table root directory (the files lie in its ZEV folder)");
  auto* table = sub.add_option("--table", o->table, "Show the polar node of this table (101 to 507)")
                    ->check(TableNumberCheck());
  sub.add_option("--incidence", o->incidence, "Incidence THETA,PHI in degrees: polar angle from +z and azimuth from +x")
      ->check(IncidenceCheck())
      ->excludes(table);
  AddPlotOption(&sub, o->plot, "Write the picture here");
  sub.add_option("--csv", o->csv, "Write the BSDF curves here: curve, weight, |beta - beta0|, BSDF");
  sub.add_option("--normal", o->normal, "Surface normal: +z or -z; candidates on its far side are drawn again")
      ->check(CLI::IsMember({"+z", "-z"}))
      ->capture_default_str();
  AddJsonOption(&sub, o->json);
  // The model options of make-tables, all optional: given, the BSDF is
  // compared with the model's by region.
  AddModelOptions(sub, o->source, false);
}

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
  ShowView view = o.incidence.empty() ? NodeView(o.table, normalZ) : IncidenceView(thetaDeg, phiDeg, normalZ);
  std::vector<int> numbers;
  for (const ShownTable& t : view.tables) numbers.push_back(t.number);
  const CheckedTables tables = ReadCheckedTables(o.dir, numbers);
  WorkOutTables(view, tables);
  if (view.blend) WorkOutBlend(view);
  std::optional<BsdfError> bsdf;
  if (!o.source.model.empty()) {
    ModelOptions source = o.source;
    ResolveModel(source);
    bsdf = ViewBsdfError(source.parameters, view, *tables.set);
  }
  const std::vector<PlacedBsdfError> maps = {PlacedBsdfError{view.blend ? 0 : view.highlighted, bsdf ? &*bsdf : nullptr}};
  const host::ManifestRead manifest = host::ReadManifest(o.dir);
  if (!o.json) {
    PrintProvenance(manifest, out);
    PrintSummary(o, view, tables.scalars, out);
    if (bsdf) PrintBsdfVerdict(maps, "model", kNoBsdfTolerance, out, false);
  }
  nlohmann::json warnings = WarnOfRefusingTables(o, view, err);
  // A failed CSV does not keep the picture from being written.
  outputs.Commit(csv, [&](OutputFile& file) { file.Write(CurvesCsv(view)); }, err);
  outputs.Commit(plot, [&](OutputFile& file) { file.Write(ShowPicture(o, view, bsdf ? &*bsdf : nullptr)); }, err);
  const int status = outputs.Status(kExitSuccess);
  if (o.json) {
    nlohmann::json summary = SummaryJson(o, view);
    summary["manifest"] = ManifestJson(manifest);
    if (bsdf) {
      summary["bsdf"] = BsdfErrorJson(*bsdf);
      summary["bsdf"]["verdict"] = BsdfVerdictJson(maps, kNoBsdfTolerance);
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
