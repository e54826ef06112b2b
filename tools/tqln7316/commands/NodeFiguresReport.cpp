#include "tools/tqln7316/commands/NodeFiguresReport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

#include <fmt/format.h>

namespace tqln::tool {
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
        "--max-angle {:g} cuts off up to {:.2f} % of the total integrated scatter (table {}); the tables hold the "
        "rest, normalised.\n",
        maxAngle, (1 - held.heldShare) * kPercent, held.table);
  }
}

std::string FiguresCsv(const std::vector<NodeFigures>& figures) {
  std::string text =
      "table,incidence_polar_deg,incidence_azimuth_deg,tis,share_within_max_angle,ks_distance,mean_ratio,rms_ratio,"
      "share_above_model_p999,row50_share,redrawn_share,azimuth_ks_beyond_50\n";
  for (const NodeFigures& f : figures) {
    text += fmt::format("{},{:g},{:g},{:.9g},{:.9g},{:.6g},{:.9g},{:.9g},{:.6g},{:.6g},{:.6g},{:.6g}\n", f.table,
                        f.polarDeg, f.azimuthDeg, f.tis, f.heldShare, f.ks, f.meanRatio, f.rmsRatio, f.tailMass,
                        f.row50Share, f.redrawn, f.azimuthKsBeyond50);
  }
  return text;
}

}  // namespace tqln::tool
