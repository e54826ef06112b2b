#include "tools/tqln7316/commands/DiffCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include <fmt/format.h>

#include "host/AtomicWrite.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/TableBsdf.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/commands/PanelLines.h"
#include "tools/tqln7316/figures/TablePictures.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

using host::AtomicFile;
using host::OpenOutputFile;

namespace {

// Share of the drawn scatter angles that take each grid row.
std::vector<double> BandShares(const DrawnDistribution& polar) {
  std::vector<double> share(kAzimuthRowCount, 0.0);
  for (std::size_t i = 0; i < polar.values.size(); ++i) {
    share[static_cast<std::size_t>(AzimuthRowFor(polar.values[i]))] += polar.weights[i];
  }
  return share;
}

double Relative(double a, double b) {
  if (a == b) return 0.0;
  const double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / scale;
}

}  // namespace

double TableDifference::Largest() const {
  return std::max({thetaDistance, azimuthDistance, Relative(meanA, meanB), Relative(rmsA, rmsB), Relative(scalarA, scalarB)});
}

TableDifference CompareTables(const ScatterTable& a, const ScatterTable& b, int number) {
  TableDifference d;
  d.number = number;
  d.scalarA = a.scalar;
  d.scalarB = b.scalar;
  d.sameBytes = std::memcmp(&a.polar, &b.polar, sizeof(PolarRow)) == 0 &&
                std::memcmp(&a.azimuth, &b.azimuth, sizeof(AzimuthGrid)) == 0 &&
                std::memcmp(&a.scalar, &b.scalar, sizeof(double)) == 0;
  const DrawnDistribution polarA = DrawnPolarAngles(a.polar), polarB = DrawnPolarAngles(b.polar);
  d.meanA = DrawnMean(polarA);
  d.meanB = DrawnMean(polarB);
  d.rmsA = DrawnRms(polarA);
  d.rmsB = DrawnRms(polarB);
  if (d.sameBytes) return d;
  d.thetaDistance = KsDistance(polarA, polarB);
  const std::vector<double> shareA = BandShares(polarA), shareB = BandShares(polarB);
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    const double light = 0.5 * (shareA[static_cast<std::size_t>(r)] + shareB[static_cast<std::size_t>(r)]);
    // A band that neither set draws from can differ without effect; so can
    // two rows of the same bits.
    if (!(light > 0) || std::memcmp(a.azimuth[r], b.azimuth[r], sizeof a.azimuth[r]) == 0) continue;
    const double distance = KsDistance(DrawnAzimuths(a.azimuth[r]), DrawnAzimuths(b.azimuth[r]));
    d.azimuthDistance += light * distance;
    if (distance > d.worstBandDistance) {
      d.worstBandDistance = distance;
      d.worstBand = r;
    }
  }
  return d;
}

CLI::App* AddDiffCommand(CLI::App& app, DiffOptions& o) {
  CLI::App* sub = app.add_subcommand("diff", "Compare two table sets in what the plug-in draws from them, table by table.");
  sub->footer(
      "For each of the 35 tables: the Kolmogorov-Smirnov distance between the scatter-angle distributions\n"
      "that the plug-in draws from the two files (over the 32,767 equally likely polar draws, worked out,\n"
      "not sampled), the mean and rms scatter angle of each, the azimuth distance (the KS distance of\n"
      "the azimuth draws of each 1-degree band of theta, averaged with the light the band gets) and the\n"
      "table scalars. Lists the tables that differ most.\n"
      "Exit status 1 when some table differs beyond --tolerance: a distance above it, or a mean, rms or\n"
      "scalar whose relative difference is above it (0, the default: any difference in what the plug-in\n"
      "draws, or in a scalar).\n"
      "Example: tqln7316 diff old-tables new-tables --tolerance 0.001 --plot diff.svg");
  AddDirectoryArgument(sub, "A", o.a, "First table root directory");
  AddDirectoryArgument(sub, "B", o.b, "Second table root directory");
  sub->add_option("--tolerance", o.tolerance, "Largest distance or relative difference that counts as equal")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  sub->add_option("--top", o.top, "Tables to list, those that differ most")->check(CLI::Range(1, kTableCount))->capture_default_str();
  AddPlotOption(sub, o.plot, "Picture of both BSDFs and scatter-angle distributions of the table that differs most");
  AddJsonOption(sub, o.json);
  return sub;
}

namespace {

std::vector<int> AllTableNumbers() {
  std::vector<int> numbers;
  for (int position = 0; position < kTableCount; ++position) numbers.push_back(TableNumberAt(position));
  return numbers;
}

bool WriteDiffPicture(AtomicFile& file, const DiffOptions& o, const CheckedTables& a, const CheckedTables& b, const TableDifference& d,
                      std::string& reason) {
  const int position = TablePosition(d.number);
  const ScatterTable ta = TableAt(*a.set, position), tb = TableAt(*b.set, position);
  const DrawGeometry geometry = NodeGeometry(d.number, 1.0);
  RingLight la, lb;
  std::thread other([&] { lb = TableRingLight(tb, geometry); });
  la = TableRingLight(ta, geometry);
  other.join();
  // A scalar of 0 or not a number gives no BSDF: both are then per unit TIS.
  const bool perUnit = !(std::isfinite(d.scalarA) && d.scalarA > 0 && std::isfinite(d.scalarB) && d.scalarB > 0);
  const double beta0 = Beta0(geometry);
  const Colour ca = CurveColour(0), cb = CurveColour(3);

  Figure figure(1400, 760);
  figure.Title(fmt::format("TQLN7316 diff: table {}, {} (incidence {:g}, {:g} degrees)", d.number,
                           d.sameBytes ? "the same in both sets, as every table" : "which differs most",
                           NodePolarAngle(d.number), NodeAzimuthAngle(d.number)),
               30, 32);
  figure.Text(fmt::format("A = {}, B = {}; worked out from the entries as the plug-in draws from them", o.a, o.b), 30, 54, 13);
  const Rect bsdf{100, 100, 620, 540};
  BsdfPanel(figure,
            bsdf,
            {BsdfLineOf(BsdfCurve({BsdfPart{&la, perUnit ? 1.0 : d.scalarA}}, beta0), ca, "A", false),
             BsdfLineOf(BsdfCurve({BsdfPart{&lb, perUnit ? 1.0 : d.scalarB}}, beta0), cb, "B", true)},
            perUnit ? "log10 BSDF per unit TIS (1/sr)" : "log10 BSDF (1/sr)");
  figure.Text("BSDF averaged around rings of |β − β0|", bsdf.x, bsdf.y - 12, 13);
  const Rect cdf{840, 100, 500, 540};
  const DrawnDistribution polarA = DrawnPolarAngles(ta.polar), polarB = DrawnPolarAngles(tb.polar);
  ScatterAnglePanel(figure, cdf, {AngleLineOf(polarA, ca, "A", false), AngleLineOf(polarB, cb, "B", true)});
  figure.Text("scatter-angle distribution", cdf.x, cdf.y - 12, 13);
  figure.Text(fmt::format("KS distance of θ {:.4g}; mean θ {:.4f}° and {:.4f}°; rms θ {:.4f}° and {:.4f}°; azimuth distance "
                          "{:.4g}; TIS {:.6g} and {:.6g}",
                          d.thetaDistance, d.meanA, d.meanB, d.rmsA, d.rmsB, d.azimuthDistance, d.scalarA, d.scalarB),
              100, 730, 13);
  return figure.Write(file.stream(), o.plot, reason) && file.Commit(reason);
}

}  // namespace

int RunDiff(const DiffOptions& o, std::ostream& out, std::ostream& err) {
  std::string reason;
  AtomicFile plot;
  if (!o.plot.empty() && !OpenOutputFile(o.plot, plot, reason)) {
    err << "The picture can't be written: " << reason << ".\n";
    return kExitFailed;
  }
  if (!ReadPictureOption(o.plot, err)) return kExitUsage;
  CheckedTables a, b;
  const std::vector<int> numbers = AllTableNumbers();
  const bool readA = ReadCheckedTables(o.a, numbers, a, err);
  const bool readB = ReadCheckedTables(o.b, numbers, b, err);
  if (!readA || !readB) return kExitFailed;

  std::vector<TableDifference> differences(kTableCount);
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kTableCount));
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int position = next++; position < kTableCount; position = next++) {
        differences[static_cast<std::size_t>(position)] =
            CompareTables(TableAt(*a.set, position), TableAt(*b.set, position), TableNumberAt(position));
      }
    });
  }
  for (auto& w : workers) w.join();

  std::vector<TableDifference> ranked = differences;
  // Ranked by what the plug-in draws first, then by the moments, then by
  // the scalar, which no draw depends on.
  const auto rank = [](const TableDifference& d) {
    return std::array<double, 3>{std::max(d.thetaDistance, d.azimuthDistance),
                                 std::max(Relative(d.meanA, d.meanB), Relative(d.rmsA, d.rmsB)), Relative(d.scalarA, d.scalarB)};
  };
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const TableDifference& x, const TableDifference& y) { return rank(x) > rank(y); });
  const int same = static_cast<int>(std::count_if(differences.begin(), differences.end(), [](const TableDifference& d) { return d.sameBytes; }));
  const int beyond = static_cast<int>(std::count_if(differences.begin(), differences.end(),
                                                    [&](const TableDifference& d) { return d.Largest() > o.tolerance; }));
  const int drawnSame = static_cast<int>(std::count_if(differences.begin(), differences.end(), [](const TableDifference& d) {
    return !d.sameBytes && d.Largest() == 0;
  }));

  if (o.json) {
    nlohmann::json j;
    j["a"] = o.a;
    j["b"] = o.b;
    j["tolerance"] = o.tolerance;
    j["same_bytes"] = same;
    j["beyond_tolerance"] = beyond;
    j["differ"] = beyond > 0;
    // No table to name when the two sets hold the same bits throughout.
    if (same < kTableCount) j["most"] = ranked.front().number;
    else j["most"] = nullptr;
    for (const TableDifference& d : differences) {
      j["tables"].push_back({{"table", d.number},
                             {"same_bytes", d.sameBytes},
                             {"theta_ks", d.thetaDistance},
                             {"mean_theta_deg", {d.meanA, d.meanB}},
                             {"rms_theta_deg", {d.rmsA, d.rmsB}},
                             {"azimuth_distance", d.azimuthDistance},
                             {"worst_band", d.worstBand},
                             {"worst_band_ks", d.worstBandDistance},
                             {"scalar", {d.scalarA, d.scalarB}},
                             {"largest", d.Largest()}});
    }
    out << j.dump(2) << "\n";
  } else {
    out << fmt::format("Compared the 35 tables of {} (A) and {} (B): {} {} the same bit for bit", o.a, o.b, same,
                       same == 1 ? "is" : "are");
    if (drawnSame > 0) out << fmt::format(", {} differ only where the plug-in draws the same", drawnSame);
    out << ".\n";
    if (same < kTableCount) {
      out << "Tables that differ most:\n"
             "  table   KS theta   mean theta A, B (deg)   rms theta A, B (deg)   azimuth (worst band: its KS)      scalar A, B\n";
      for (int i = 0; i < o.top && i < kTableCount; ++i) {
        const TableDifference& d = ranked[static_cast<std::size_t>(i)];
        if (d.sameBytes) break;
        out << fmt::format("  {:5}   {:8.5f}   {:9.4f}, {:9.4f}    {:9.4f}, {:9.4f}   {:8.5f} ({:<20})   {:.6g}, {:.6g}\n", d.number,
                           d.thetaDistance, d.meanA, d.meanB, d.rmsA, d.rmsB, d.azimuthDistance,
                           d.worstBand >= 0 ? fmt::format("{} to {} deg: {:.4f}", d.worstBand, d.worstBand + 1,
                                                          d.worstBandDistance)
                                            : std::string("none"),
                           d.scalarA, d.scalarB);
      }
    }
    out << (beyond > 0 ? fmt::format("The sets differ beyond the tolerance {:g} in {}.\n", o.tolerance,
                                     Count(beyond, "table", "tables"))
                       : fmt::format("The sets agree within the tolerance {:g}.\n", o.tolerance));
  }
  if (!o.plot.empty()) {
    if (!WriteDiffPicture(plot, o, a, b, ranked.front(), reason)) {
      err << fmt::format("The picture can't be written to {}: {}.\n", o.plot, reason);
      return kExitFailed;
    }
    if (!o.json) out << "Wrote the picture of table " << ranked.front().number << " to " << o.plot << ".\n";
  }
  return beyond > 0 ? kExitFailed : kExitSuccess;
}

}  // namespace tqln::tool
