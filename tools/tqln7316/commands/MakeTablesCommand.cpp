#include "tools/tqln7316/commands/MakeTablesCommand.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "host/AtomicWrite.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "host/TableSetWrite.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ModelArguments.h"

namespace tqln::tool {

using host::AtomicFile;
using host::OpenOutputFile;
using host::TableSetWrite;
using host::PrepareTableSetWrite;
using host::FinishTableSetWrite;
using host::SystemReason;

using host::TableFilePath;
using host::WriteTableFile;

namespace {

// A table holds all of its node's scatter when --max-angle cuts off less than this share.
constexpr double kWholeShare = 0.9999;
// Below these the redrawn share and row 50's share are not worth a line.
constexpr double kWorthNaming = 1e-6;
constexpr double kPercent = 100.0;

// The node whose figure is farthest off, by `distance`.
const NodeFigures& Worst(const std::vector<NodeFigures>& all,
                         const std::function<double(const NodeFigures&)>& distance) {
  return *std::max_element(all.begin(), all.end(),
                           [&](const NodeFigures& a, const NodeFigures& b) { return distance(a) < distance(b); });
}

// What the format can't hold: the range of the kept rays' share beyond the
// source's 99 % angle, and the worst node's power beyond the last entry.
void PrintFarWing(const std::vector<NodeFigures>& all, const char* source, std::ostream& out) {
  const auto [fewest, most] = std::minmax_element(
      all.begin(), all.end(), [](const NodeFigures& a, const NodeFigures& b) { return a.beyond99 < b.beyond99; });
  const NodeFigures& lost = Worst(all, [](const NodeFigures& f) { return f.modelBeyondLast; });
  out << fmt::format(
      "The far wing: beyond the {0}'s 99 % angle the plug-in puts {1:.3f} to {2:.3f} % of the rays, where the {0} "
      "has 1 %. Beyond its last entry it puts none: the last percent is spread evenly from entry 99 to entry 100, "
      "and the {0} has up to {3:.3g} % of its power beyond that (table {4}: entry 100 at {5:.2f} degrees, the "
      "{0}'s 99 % angle {6:.2f}).\n",
      source, fewest->beyond99 * kPercent, most->beyond99 * kPercent, lost.modelBeyondLast * kPercent, lost.table,
      lost.lastEntryDeg, lost.model99Deg);
}

// The share cut off at every node: a row per polar node, a column per
// azimuth node.
void PrintCutShares(const std::vector<NodeFigures>& all, std::ostream& out) {
  out << "  polar \\ azimuth";
  for (int j = 1; j <= kAzimuthNodeCount; ++j) out << fmt::format("{:>8g}", NodeAzimuthAngle(100 + j));
  for (const NodeFigures& f : all) {
    if (f.table % 100 == 1) out << fmt::format("\n  {:>14g}  ", f.polarDeg);
    out << fmt::format("{:8.3f}", (1 - f.heldShare) * kPercent);
  }
  out << "\n";
}

}  // namespace

void PrintFigures(const std::vector<NodeFigures>& all, double maxAngle, const char* source, std::ostream& out) {
  const NodeFigures& ks = Worst(all, [](const NodeFigures& f) { return f.ks; });
  const NodeFigures& mean = Worst(all, [](const NodeFigures& f) { return std::fabs(f.meanRatio - 1); });
  const NodeFigures& rms = Worst(all, [](const NodeFigures& f) { return std::fabs(f.rmsRatio - 1); });
  constexpr double kModelTail = 0.001;
  const NodeFigures& tail = Worst(all, [](const NodeFigures& f) { return std::fabs(f.tailMass - kModelTail); });
  out << fmt::format(
      "The plug-in's scatter angles against the {0}, worst of the 35 nodes: KS distance {1:.4f} (table {2}); mean "
      "angle {3:.4f} (table {4}) and rms angle {5:.4f} (table {6}) times the {0}'s; {7:.3f} % of the rays above the "
      "{0}'s 99.9 % angle (table {8}), where the {0} has 0.1 %.\n",
      source, ks.ks, ks.table, mean.meanRatio, mean.table, rms.rmsRatio, rms.table, tail.tailMass * kPercent, tail.table);
  PrintFarWing(all, source, out);
  const NodeFigures& row50 = Worst(all, [](const NodeFigures& f) { return f.row50Share; });
  if (row50.row50Share > kWorthNaming) {
    const NodeFigures& az = Worst(all, [](const NodeFigures& f) { return f.azimuthKsBeyond50; });
    out << fmt::format(
        "Row 50 gives the azimuth of every ray at 50 degrees or more: up to {1:.3f} % of the rays (table {2}). There "
        "one row holds all of the {0}'s azimuths; the rays' azimuths depart from the {0}'s by a KS distance of "
        "up to {3:.4f} in 10-degree bands (table {4}).\n",
        source, row50.row50Share * kPercent, row50.table, az.azimuthKsBeyond50, az.table);
  }
  const NodeFigures& redrawn = Worst(all, [](const NodeFigures& f) { return f.redrawn; });
  if (redrawn.redrawn > kWorthNaming) {
    out << fmt::format(
        "The side test draws up to {:.3f} % of the candidates again (table {}): from row 50 they can fall below the "
        "surface. The polar rows are weighted for it, so that the rays kept follow the {}'s scatter angle.\n",
        redrawn.redrawn * kPercent, redrawn.table, source);
  }
  const NodeFigures& held = Worst(all, [](const NodeFigures& f) { return 1 - f.heldShare; });
  if (held.heldShare < kWholeShare) {
    out << fmt::format(
        "Warning: --max-angle {:g} cuts off up to {:.2f} % of the total integrated scatter (table {}). The table "
        "scalar counts the whole half-space, the tables' rays only the scatter within {:g} degrees, normalised to "
        "it: traced, the set puts the share cut off within the cut instead, its BSDF there high by 1 / (1 - share), "
        "and nothing beyond. Leave --max-angle out for the whole half-space. The share cut off at each node, in %:\n",
        maxAngle, (1 - held.heldShare) * kPercent, held.table, maxAngle);
    PrintCutShares(all, out);
  }
}

std::string FiguresCsv(const std::vector<NodeFigures>& figures) {
  std::string text =
      "table,incidence_polar_deg,incidence_azimuth_deg,tis,share_within_max_angle,ks_distance,mean_ratio,rms_ratio,"
      "share_above_model_p999,row50_share,redrawn_share,azimuth_ks_beyond_50,model_p99_deg,share_beyond_model_p99,"
      "last_entry_deg,model_share_beyond_last_entry\n";
  for (const NodeFigures& f : figures) {
    text += fmt::format("{},{:g},{:g},{:.9g},{:.9g},{:.6g},{:.9g},{:.9g},{:.6g},{:.6g},{:.6g},{:.6g},{:.9g},{:.6g},{:.9g},"
                        "{:.6g}\n",
                        f.table, f.polarDeg, f.azimuthDeg, f.tis, f.heldShare, f.ks, f.meanRatio, f.rmsRatio,
                        f.tailMass, f.row50Share, f.redrawn, f.azimuthKsBeyond50, f.model99Deg, f.beyond99,
                        f.lastEntryDeg, f.modelBeyondLast);
  }
  return text;
}

CLI::App* AddMakeTablesCommand(CLI::App& app, MakeTablesOptions& o) {
  CLI::App* sub = app.add_subcommand("make-tables", "Write a complete table set built from an analytic scatter model.");
  sub->footer(std::string(ModelHelp()) +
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
      "Wide angles: beyond the cone limit of 40.55 degrees the plug-in tilts by the cosine of the drawn angle.\n"
      "Every angle of 50 degrees or more takes its azimuth from row 50, which holds the azimuths of all of the\n"
      "model's scatter there. At oblique incidence such candidates can fall below the surface and are drawn\n"
      "again; the polar entries there are weighted by 1 / the share kept, so that the rays kept follow the\n"
      "model's scatter angle. What stays off (the azimuth beyond 50 degrees, the share drawn again) is printed.\n"
      "--report FILE.csv writes the figures of every node. A directory that already holds a table set is only\n"
      "overwritten with --force. The set is written beside the ZEV folder and swapped in whole: a failed or\n"
      "interrupted run leaves the old set as it was.\n"
      "Example: tqln7316 make-tables tables --model abg --A 0.01 --B 0.001 --g 2");
  AddDirectoryArgument(sub, o.dir, "Table root directory to write (the files go into its ZEV folder)");
  AddModelOptions(*sub, o.model);
  sub->add_option("--report", o.report, "Write the figures of every node against the model to this CSV file");
  sub->add_flag("--force", o.force, "Overwrite a table set already in DIR");
  AddThreadsOption(sub, o.threads, "Threads to build with");
  return sub;
}

int RunMakeTables(MakeTablesOptions o, std::ostream& out, std::ostream& err) {
  if (TableFilePath(o.dir, kFirstTableNumber).empty()) {
    err << fmt::format("The directory name is {} characters long; the plug-in accepts at most 379.\n", o.dir.size());
    return kExitUsage;
  }
  if (!ResolveModel(o.model, err)) return kExitUsage;
  // The report's file is made before the work starts, so that a place that
  // can't take it fails now rather than after the whole build.
  AtomicFile report;
  if (!o.report.empty()) {
    std::string reason;
    if (!OpenOutputFile(o.report, report, reason)) {
      err << "The report can't be written to " << o.report << ": " << reason << "\n";
      return kExitFailed;
    }
  }
  // Everything that can stop the write is checked before the tables are built.
  TableSetWrite write;
  std::string problem;
  if (!PrepareTableSetWrite(o.dir, o.force, write, problem)) {
    err << problem << "\n";
    return kExitFailed;
  }
  PrintModelNotes(o.model.parameters, out);
  if (o.model.parameters.maxAngle > ConeLimitAngle()) {
    const std::string reach = o.model.parameters.maxAngle >= kWholeHalfSpace
                                  ? std::string("to the edge of the half-space (90 degrees plus the incidence angle)")
                                  : fmt::format("up to {:g} degrees", o.model.parameters.maxAngle);
    out << fmt::format("Note: scatter angles {} go beyond the cone limit of {:.2f} degrees; there the plug-in tilts "
                       "with S = cos(theta).\n",
                       reach, ConeLimitAngle());
  }

  std::vector<TableContents> tables(kTableCount);
  std::vector<NodeFigures> figures(kTableCount);
  const unsigned threads = std::clamp(o.threads == 0 ? std::thread::hardware_concurrency() : o.threads, 1u,
                                      static_cast<unsigned>(kTableCount));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int position = next++; position < kTableCount; position = next++) {
        NodeTable built = BuildNodeTable(o.model.parameters, TableNumberAt(position));
        tables[static_cast<std::size_t>(position)] = std::move(built.table);
        figures[static_cast<std::size_t>(position)] = built.figures;
      }
    });
  }
  for (auto& w : workers) w.join();
  // A model that puts nothing within --max-angle (a reflectance of 0, say)
  // has no distribution to tabulate.
  for (const NodeFigures& f : figures) {
    if (!(f.tis * f.heldShare > 0)) {
      err << fmt::format("The model scatters nothing within --max-angle at table {}; no table set is written.\n",
                         f.table);
      return kExitFailed;
    }
  }

  if (!FinishTableSetWrite(write, tables, problem)) {
    err << problem << "\n";
    return kExitFailed;
  }
  const auto& first = tables.front().polar;
  out << fmt::format("Wrote 35 tables of the {} model to {}.\n", o.model.model.c_str(),
                std::filesystem::path(TableFilePath(o.dir, kFirstTableNumber)).parent_path().string());
  out << fmt::format("At normal incidence half the rays scatter within {:.3f} degrees and 90% within {:.3f} degrees.\n",
                first[50], first[90]);
  out << fmt::format("Total integrated scatter (the table scalar): {:.6g} at normal incidence, {:.6g} at 20 degrees.\n",
                tables.front().scalar, tables[static_cast<std::size_t>(TablePosition(501))].scalar);
  PrintFigures(figures, o.model.parameters.maxAngle, "model", out);
  if (!o.report.empty()) {
    const std::string csv = FiguresCsv(figures);
    std::string reason;
    if (std::fwrite(csv.data(), 1, csv.size(), report.stream()) != csv.size() || !report.Commit(reason)) {
      if (reason.empty()) reason = SystemReason(errno);
      err << "Could not write the report " << o.report << ": " << reason << "\n";
      return kExitFailed;
    }
    out << "The figures of every node are in " << o.report << ".\n";
  }
  return kExitSuccess;
}

}  // namespace tqln::tool
