/*
 * Works out the scatter-angle distribution that draws at one incidence should follow. CellOf runs
 * the library's table choice once and turns the recorded steps into four neighbouring table
 * numbers with bilinear weights. MixtureDistribution then blends the polar rows of those that
 * exist: Cdf is the weighted sum of TableScatterAngleCdf over the rows, and Quantile inverts that
 * sum numerically. The rows are held as pointers into the table set, which must outlive the
 * distribution.
 */
#include "tools/tqln7316/TableMixture.h"

#include <algorithm>
#include <cmath>

#include "scatter/Angles.h"
#include "scatter/Incidence.h"
#include "tables/LoadScatterTables.h"
#include "tables/TablePath.h"

namespace tqln::tool {
IncidenceCell CellOf(double l, double m, double n) {
  IncidenceCell cell;
  cell.incidence = ClassifyIncidence(l, m, n);
  HostRandom random;
  random.Seed(1);  // any seed: the fractions don't depend on the draws
  ChoiceRecorder recorder;
  ChooseScatterTable(cell.incidence, random, recorder);
  const TableChoiceSteps& s = recorder.steps;
  cell.fp = s.fp;
  cell.fa = s.fa;
  // Beyond the grid the base number is not a table, or not a number at all.
  if (!(s.base >= kFirstTableNumber && s.base <= kLastTableNumber) || !IsTableNumber(static_cast<int>(s.base))) {
    return cell;
  }
  cell.onGrid = true;
  cell.base = static_cast<int>(s.base);
  const std::array<double, 4> weights = CornerWeights(s.fp, s.fa);
  for (std::size_t i = 0; i < kCornerOffsets.size(); ++i) {
    // Offsets and weights are paired by index, so both must list the corners in the same order.
    Neighbour& nb = cell.neighbours[i];
    nb.number = cell.base + kCornerOffsets[i];
    nb.exists = IsTableNumber(nb.number);
    nb.weight = weights[i];
  }
  return cell;
}

std::unique_ptr<ScatterTableSet> LoadTableSet(const std::string& dir, std::string& error) {
  if (dir.size() > kMaxTableRootLength) {
    error = "The directory name is too long for the plug-in (at most 379 characters).";
    return nullptr;
  }
  auto set = std::make_unique<ScatterTableSet>();
  if (!LoadScatterTables(dir.c_str(), *set)) {
    error = "The table set in " + dir + " can't be loaded; run tqln7316 check " + dir + " to see why.";
    return nullptr;
  }
  return set;
}

double TableScatterAngleCdf(const PolarRow& p, double thetaDeg) {
  if (!(thetaDeg > 0)) return 0;
  if (thetaDeg < p[1]) {
    // Below p[1] the first percent is spread evenly over solid angle:
    // 1 - cos(theta) grows linearly, so E = (sin(theta / 2) / sin(p1 / 2))^2.
    const double ratio = std::sin(thetaDeg * kRadiansPerDegree * 0.5) / std::sin(p[1] * kRadiansPerDegree * 0.5);
    return std::min(ratio * ratio, 1.0) / 100.0;
  }
  // Above p[1] the row is interpolated linearly between whole percents.
  const double* first = &p[1];
  const double* last = &p[kPolarQuantileCount - 1] + 1;
  const double* above = std::upper_bound(first, last, thetaDeg);
  if (above == last) return 1.0;
  // With p[10] = 2, p[11] = 2.4 and an angle of 2.1, above points at p[11], k is 10 and e is
  // 10.25, giving 0.1025. The strict upper bound keeps the divisor positive even where several
  // percents share one angle.
  const auto k = static_cast<int>(above - &p[0]) - 1;  // p[k] <= theta < p[k + 1]
  const double e = k + (thetaDeg - p[k]) / (p[k + 1] - p[k]);
  return e / 100.0;
}

MixtureDistribution::MixtureDistribution(const ScatterTableSet& set, const IncidenceCell& cell) {
  double total = 0;
  for (const auto& nb : cell.neighbours) {
    // Calls that pick a missing table are refused, so accepted rays follow the remaining rows
    // alone. The division by total below rescales them: 0.5, 0.3 and a missing 0.2 become 0.625
    // and 0.375.
    if (!nb.exists || nb.weight <= 0) continue;
    const PolarRow& row = set.polar[TablePosition(nb.number)];
    for (int k = 1; k < kPolarQuantileCount; ++k) {
      if (!std::isfinite(row[k]) || (k > 1 && row[k] < row[k - 1])) sound_ = false;
    }
    rows_.push_back(&row);
    weights_.push_back(nb.weight);
    total += nb.weight;
    largest_ = std::max(largest_, set.polar[TablePosition(nb.number)][kPolarQuantileCount - 1]);
  }
  for (double& w : weights_) w /= total;
}

double MixtureDistribution::Cdf(double thetaDeg) const {
  double sum = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) sum += weights_[i] * TableScatterAngleCdf(*rows_[i], thetaDeg);
  return sum;
}

double MixtureDistribution::Quantile(double fraction) const {
  double lo = 0, hi = largest_;
  // Bisection relies on Cdf not falling as the angle grows; a hundred halvings narrow the bracket
  // to the resolution of a double.
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (Cdf(mid) < fraction) lo = mid; else hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace tqln::tool
