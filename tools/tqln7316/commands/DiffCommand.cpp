/*
 * Compares two table sets by what is drawn from them and reports the result as text or one JSON
 * document, with a picture of the top-ranked table on request. The picture's output is set up and
 * its name checked before the tables are read, so a bad name stops the run before the long work.
 * Both sets are then read whole and compared, and the one result feeds the text, the document, the
 * picture and the exit status. That result holds the tables twice: by position for the document,
 * and by rank for the list and the picture.
 */
#include "tools/tqln7316/commands/DiffCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/commands/ManifestReport.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/figures/PanelLines.h"
#include "tools/tqln7316/figures/TablePictures.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/JsonDocument.h"

namespace tqln::tool {

void SetupDiffCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<DiffOptions>(sub, RunDiff);
  sub.description("Compare two table sets in what the plug-in draws from them, table by table.");
  sub.footer(
      "For each of the 35 tables: the Kolmogorov-Smirnov distance between the scatter-angle distributions\n"
      "that the plug-in draws from the two files (over the 32,767 equally likely polar draws, worked out,\n"
      "not sampled), the mean and rms scatter angle of each, the azimuth distance (the KS distance of\n"
      "the azimuth draws of each 1-degree band of theta, averaged with the light the band gets) and the\n"
      "table scalars. Lists the tables that differ most.\n"
      "Exit status 1 when some table differs beyond --tolerance: a distance above it, or a mean, rms or\n"
      "scalar whose relative difference is above it (0, the default: any difference in what the plug-in\n"
      "draws, or in a scalar).\n"
      "Example: tqln7316 diff old-tables new-tables --tolerance 0.001 --plot diff.svg");
  AddDirectoryArgument(&sub, "A", o->a, "First table root directory");
  AddDirectoryArgument(&sub, "B", o->b, "Second table root directory");
  // A Kolmogorov-Smirnov distance lies between 0 and 1, so the range covers each tolerance that
  // makes sense for one.
  sub.add_option("--tolerance", o->tolerance, "Largest distance or relative difference that counts as equal")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  // The limit is the number of tables in a set, which keeps the index into the ranked list within
  // bounds.
  sub.add_option("--top", o->top, "Tables to list, those that differ most")->transform(WholeNumber(1, kTableCount))->capture_default_str();
  AddPlotOption(&sub, o->plot, "Picture of both BSDFs and scatter-angle distributions of the table that differs most");
  AddJsonOption(&sub, o->json);
}

namespace {

std::vector<int> AllTableNumbers() {
  std::vector<int> numbers;
  for (int position = 0; position < kTableCount; ++position) numbers.push_back(TableNumberAt(position));
  return numbers;
}

// Both sets, each read whole, so that what is wrong with either is said at once.
std::array<CheckedTables, 2> ReadBoth(const DiffOptions& o) {
  // A failed read leaves its slot unfilled and its message in refusals. The throw after the loop
  // sees to it that the caller gets two filled sets or none.
  std::array<CheckedTables, 2> sets;
  std::string refusals;
  const std::string dirs[] = {o.a, o.b};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    try {
      sets[i] = ReadCheckedTables(dirs[i], AllTableNumbers());
    } catch (const std::runtime_error& e) {
      // Messages are joined by a line break, with none before the first, so two bad folders give
      // two lines in one exception.
      refusals += (refusals.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  if (!refusals.empty()) throw std::runtime_error(refusals);
  return sets;
}

nlohmann::json DiffJson(const DiffOptions& o, const SetDifferences& d) {
  nlohmann::json j = nlohmann::json::object();
  j["a"] = o.a;
  j["b"] = o.b;
  j["tolerance"] = o.tolerance;
  j["same_bytes"] = d.same;
  j["beyond_tolerance"] = d.beyond;
  // Follows the tolerance and not the bytes: two sets can differ in many tables and still give
  // false here, with "same_bytes" below 35.
  j["differ"] = d.beyond > 0;
  // No table to name when the two sets hold the same bits throughout.
  if (d.same < kTableCount) j["most"] = d.ranked.front().number;
  else j["most"] = nullptr;
  // In position order, so that documents of different runs can be set side by side. A negative
  // "worst_band" means that no band was found to name.
  for (const TableDifference& t : d.byPosition) {
    j["tables"].push_back({{"table", t.number},
                           {"same_bytes", t.sameBytes},
                           {"theta_ks", t.thetaDistance},
                           {"mean_theta_deg", {t.meanA, t.meanB}},
                           {"rms_theta_deg", {t.rmsA, t.rmsB}},
                           {"azimuth_distance", t.azimuthDistance},
                           {"worst_band", t.worstBand},
                           {"worst_band_ks", t.worstBandDistance},
                           {"scalar", {t.scalarA, t.scalarB}},
                           {"largest", t.Largest()}});
  }
  return j;
}

// The tables that differ most, up to --top, in a table of figures.
void PrintMost(const DiffOptions& o, const SetDifferences& d, std::ostream& out) {
  out << "Tables that differ most:\n"
         "  table   KS theta   mean theta A, B (deg)   rms theta A, B (deg)   azimuth (worst band: its KS)      scalar A, B\n";
  // Bounded by the table count as well as by --top, so options filled in by other code than the
  // parser can't run past the ranked list.
  for (int i = 0; i < o.top && i < kTableCount; ++i) {
    const TableDifference& t = d.ranked[static_cast<std::size_t>(i)];
    // Stopping here instead of skipping relies on the ranking putting tables with the same bytes
    // after all others. The list may thus be shorter than --top.
    if (t.sameBytes) break;
    // A band is named by its lower edge and is one degree wide: worst band 12 with a distance of
    // 0.25 prints as "12 to 13 deg: 0.2500".
    out << fmt::format("  {:5}   {:8.5f}   {:9.4f}, {:9.4f}    {:9.4f}, {:9.4f}   {:8.5f} ({:<20})   {:.6g}, {:.6g}\n", t.number,
                       t.thetaDistance, t.meanA, t.meanB, t.rmsA, t.rmsB, t.azimuthDistance,
                       t.worstBand >= 0 ? fmt::format("{} to {} deg: {:.4f}", t.worstBand, t.worstBand + 1,
                                                      t.worstBandDistance)
                                        : std::string("none"),
                       t.scalarA, t.scalarB);
  }
}

void PrintDiff(const DiffOptions& o, const SetDifferences& d, std::ostream& out) {
  out << fmt::format("Compared the 35 tables of {} (A) and {} (B): {} {} the same bit for bit", o.a, o.b, d.same,
                     d.same == 1 ? "is" : "are");
  // These tables have different bytes but give the same draws, so they are told apart from the
  // ones counted as the same bit for bit.
  if (d.drawnSame > 0) out << fmt::format(", {} differ only where the plug-in draws the same", d.drawnSame);
  out << ".\n";
  // With all tables the same there is nothing to rank, and the heading would stand over an empty
  // list.
  if (d.same < kTableCount) PrintMost(o, d, out);
  out << (d.beyond > 0 ? fmt::format("The sets differ beyond the tolerance {:g} in {}.\n", o.tolerance,
                                     Count(d.beyond, "table", "tables"))
                       : fmt::format("The sets agree within the tolerance {:g}.\n", o.tolerance));
}

// How each set was made, after the comparison: "A: made by ...".
void PrintHowMade(const host::ManifestRead (&made)[2], std::ostream& out) {
  // The letters match the order in which RunDiff fills the array: the first manifest is A's, the
  // second B's.
  const char* names[] = {"A", "B"};
  for (std::size_t i = 0; i < 2; ++i) {
    for (const std::string& line : host::ProvenanceLines(made[i])) out << names[i] << ": " << line << "\n";
  }
}

// The name of a set's folder for the legend, its middle left out when it is
// long; "." or a trailing separator name the folder they stand for.
std::string SetName(const std::string& dir) {
  // Lengths are in bytes. A name over 28 keeps at most 13 at each end, so with the ellipsis it
  // shows at most 27 characters and is shorter than the limit.
  constexpr std::size_t kLongest = 28, kKept = 13;
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path path = fs::path(dir).lexically_normal();
  // A trailing separator leaves the last part empty: "sets/old/" has no filename, and its parent
  // path "sets/old" gives "old".
  if (path.filename().empty()) path = path.parent_path();
  if (path.filename() == "." || path.filename() == ".." || path.filename().empty()) {
    // Names like "." can be told only from the real location. The error codes keep a failed lookup
    // from throwing; it yields an empty path, and the name then falls back to the text as given.
    path = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
  }
  std::string name = path.filename().string();
  if (name.empty()) name = dir;  // a root: no folder name to give
  if (name.size() <= kLongest) return name;
  // Cut between characters, not inside one's UTF-8 bytes.
  const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
  // Head moves back and tail moves on until each stands at the start of a character, so a cut can
  // shorten the kept parts but not lengthen them. If a three-byte character fills bytes 12 to 14,
  // head goes from 13 to 12 and the whole character is left out.
  std::size_t head = kKept, tail = name.size() - kKept;
  while (head > 0 && continuation(head)) --head;
  while (tail < name.size() && continuation(tail)) ++tail;
  return name.substr(0, head) + "…" + name.substr(tail);
}

// Both BSDFs and scatter-angle distributions of the table `d` is of.
Figure DiffPicture(const DiffOptions& o, const std::array<CheckedTables, 2>& sets, const TableDifference& d) {
  const int position = TablePosition(d.number);
  const ScatterTable ta = TableAt(*sets[0].set, position), tb = TableAt(*sets[1].set, position);
  // One geometry serves both sets, so any difference between the curves comes from the tables and
  // not from the incidence.
  const DrawGeometry geometry = NodeGeometry(d.number, 1.0);
  RingLight light[2];
  // Each of the two tasks writes its own element of light and only reads the rest, so no lock is
  // needed.
  ForEachOnThreads(2, 2, [&](std::size_t i) { light[i] = TableRingLight(i == 0 ? ta : tb, geometry); });
  // A scalar of 0 or not a number gives no BSDF: both are then per unit TIS.
  const bool perUnit = !(std::isfinite(d.scalarA) && d.scalarA > 0 && std::isfinite(d.scalarB) && d.scalarB > 0);
  const double beta0 = Beta0(geometry);
  // Both panels use the same two colours and names, so a curve can be followed from one to the
  // other.
  const Colour ca = CurveColour(0), cb = CurveColour(3);
  const std::string nameA = "A: " + SetName(o.a), nameB = "B: " + SetName(o.b);

  Figure figure(1400, 760);
  // The top-ranked table has the same bytes only when all tables do, as the ranking puts differing
  // ones first; hence the other wording.
  figure.Title(fmt::format("TQLN7316 diff: table {}, {} (incidence {:g}, {:g} degrees)", d.number,
                           d.sameBytes ? "the same in both sets, as every table" : "which differs most",
                           NodePolarAngle(d.number), NodeAzimuthAngle(d.number)),
               30, 32);
  figure.Text(fmt::format("A = {}, B = {}; worked out from the entries as the plug-in draws from them", o.a, o.b), 30, 54, 13);
  const Rect bsdf{100, 100, 620, 540};
  // Both curves are scaled in the same way, by their own scalars or both by 1. If one scalar is
  // unusable the other is set aside too, since curves in different units could not be compared,
  // and the axis label changes with them.
  BsdfPanel(figure,
            bsdf,
            {BsdfLineOf(BsdfCurve({BsdfPart{&light[0], perUnit ? 1.0 : d.scalarA}}, beta0), ca, nameA, false),
             BsdfLineOf(BsdfCurve({BsdfPart{&light[1], perUnit ? 1.0 : d.scalarB}}, beta0), cb, nameB, true)},
            perUnit ? "log10 BSDF per unit TIS (1/sr)" : "log10 BSDF (1/sr)");
  figure.Text("BSDF averaged around rings of |β − β0|", bsdf.x, bsdf.y - 12, 13);
  const Rect cdf{840, 100, 500, 540};
  // Worked out from the polar entries alone: the scalars play no part here, so two tables that
  // differ in nothing but the scalar give the same curves.
  const DrawnDistribution polarA = DrawnPolarAngles(ta.polar), polarB = DrawnPolarAngles(tb.polar);
  ScatterAnglePanel(figure, cdf, {AngleLineOf(polarA, ca, nameA, false), AngleLineOf(polarB, cb, nameB, true)});
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 12, 13);
  figure.Text(fmt::format("KS distance of θ {:.4g}; mean θ {:.4f}° and {:.4f}°; rms θ {:.4f}° and {:.4f}°; azimuth distance "
                          "{:.4g}; TIS {:.6g} and {:.6g}",
                          d.thetaDistance, d.meanA, d.meanB, d.rmsA, d.rmsB, d.azimuthDistance, d.scalarA, d.scalarB),
              100, 730, 13);
  return figure;
}

}  // namespace

int RunDiff(const DiffOptions& o, std::ostream& out, std::ostream& err) {
  Outputs outputs;
  // The pointer is null when no picture was asked for, which is why it is tested before its words
  // are set.
  OutputFile* plot = outputs.Open(o.plot, PlacedOutput("picture", "plot"));
  Outputs::CheckPictureName(o.plot);
  const std::array<CheckedTables, 2> sets = ReadBoth(o);
  // This command has no --threads option; 0 asks for one thread per core.
  const SetDifferences d = CompareSets(*sets[0].set, *sets[1].set, o.tolerance, ThreadsToUse(0));
  const host::ManifestRead made[] = {host::ReadManifest(o.a), host::ReadManifest(o.b)};
  // The text goes out before the picture is written, so the comparison is already on the output if
  // the writing fails.
  if (!o.json) {
    PrintDiff(o, d, out);
    PrintHowMade(made, out);
  }
  // The doubled braces come out of this format call as {0}, a place left for the file's name to be
  // filled in later. The table's number is filled in now.
  if (plot != nullptr) plot->words.wrote = fmt::format("Wrote the picture of table {} to {{0}}.", d.ranked.front().number);
  // The function draws the picture when it is called, from locals captured by reference, so it
  // must not be kept beyond this run.
  outputs.Commit(plot, [&](OutputFile& file) { file.Write(DiffPicture(o, sets, d.ranked.front())); }, err);
  const bool agree = d.beyond == 0;
  // Starts from the comparison's result and lets the outputs have their say, so it is asked after
  // Commit. The document gives this status next to `agree`, which speaks of the sets alone.
  const int status = outputs.Status(agree ? kExitSuccess : kExitFailed);
  if (o.json) {
    nlohmann::json j = DiffJson(o, d);
    j["manifest_a"] = ManifestJson(made[0]);
    j["manifest_b"] = ManifestJson(made[1]);
    // Also taken after Commit, so that the document tells of the outputs as they stand at the end.
    j["outputs"] = outputs.Json();
    // The sets pass when they agree within the tolerance.
    PrintJsonDocument(JsonDocument("diff", {status, agree}, j), out);
  } else {
    // In JSON mode the same news is in "outputs"; a line of text here would spoil the single
    // document.
    outputs.SayWritten(out);
  }
  return status;
}

}  // namespace tqln::tool
