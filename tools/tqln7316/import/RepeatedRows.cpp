/*
 * Finds samples of one incidence that share both angles, then either refuses the file or folds
 * each group into one averaged sample. Groups are index ranges over a sorted order, so the samples
 * stay in file order until the final compaction. The grouping columns must be filled through Add
 * before the check, since they are looked up by the samples' line numbers. Conflicts are tallied
 * over the whole file before they are judged.
 */
#include "tools/tqln7316/import/RepeatedRows.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

const char* const kAveragedReason = "averaged into a row at the same angles";

// The samples of one incidence, in index runs of equal (theta_s, phi_s).
std::vector<std::pair<std::size_t, std::size_t>> RepeatedRuns(const std::vector<ScatterSample>& samples,
                                                              std::vector<std::uint32_t>& order) {
  order.resize(samples.size());
  std::iota(order.begin(), order.end(), 0u);
  // Sorting indices brings equal directions together without moving samples. Angles are compared
  // exactly, with no tolerance.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const ScatterSample &x = samples[a], &y = samples[b];
    return x.thetaS < y.thetaS || (x.thetaS == y.thetaS && x.phiS < y.phiS);
  });
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  // Runs are half-open ranges into order, and single samples give none: sorted theta_s of 10, 10,
  // 20, 30, 30 at one phi_s yields (0, 2) and (3, 5).
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    const ScatterSample& first = samples[order[i]];
    while (j < order.size() && samples[order[j]].thetaS == first.thetaS && samples[order[j]].phiS == first.phiS) ++j;
    if (j - i > 1) runs.emplace_back(i, j);
    i = j;
  }
  return runs;
}

std::string ValueList(const std::vector<std::string>& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) s += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + values[i];
  return s;
}

// Refuses the file when a followed column tells the rows of a run apart.
void CheckNotMerged(const std::vector<ScatterSample>& samples, const std::vector<std::uint32_t>& order,
                    const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                    const std::vector<GroupingColumn>& columns, const std::string& file) {
  for (const GroupingColumn& c : columns) {
    // A column with a single value, or one dropped for having too many, can't tell rows apart.
    if (!c.Followed()) continue;
    for (const auto& [from, to] : runs) {
      // Comparing every row with the first is enough: if all match it, they match each other.
      const std::uint8_t code = c.CodeAt(samples[order[from]].line);
      for (std::size_t k = from + 1; k < to; ++k) {
        if (c.CodeAt(samples[order[k]].line) == code) continue;
        throw InputError(file, 0,
                         fmt::format("the column \"{}\" ({}) splits the rows into measurements at the same angles "
                                     "(lines {} and {}): several measurements are merged; keep one with --select "
                                     "\"{}={}\"",
                                     c.Name(), ValueList(c.Values()), samples[order[from]].line,
                                     samples[order[k]].line, c.Name(), c.Values()[code]));
      }
    }
  }
}

// What the repeats of a file hold: how many agree, how many conflict and
// the widest conflict with its lines.
struct Tally {
  long long agreeing = 0, conflicting = 0;
  double worst = 1;
  long long worstLines[2] = {0, 0};
};

// One run of repeats becomes its first row in the file, with the mean value;
// the others are marked to drop and counted as skipped.
void AverageRun(MeasuredIncidence& m, const std::vector<std::uint32_t>& order, std::size_t from, std::size_t to,
                std::vector<bool>& drop, Tally& tally) {
  // Keeps the smallest sample index of the run, so the survivor holds the earliest position and
  // its own line number.
  std::uint32_t keep = order[from];
  double lo = m.samples[keep].bsdf, hi = lo, sum = 0;
  long long loLine = m.samples[keep].line, hiLine = loLine;
  for (std::size_t k = from; k < to; ++k) {
    const ScatterSample& s = m.samples[order[k]];
    keep = std::min(keep, order[k]);
    sum += s.bsdf;
    if (s.bsdf < lo) lo = s.bsdf, loLine = s.line;
    if (s.bsdf > hi) hi = s.bsdf, hiLine = s.line;
  }
  // Samples are positive: the ratio is defined.
  const double ratio = hi / lo;
  // The test uses the extremes of the whole run: 1.00, 1.02 and 1.04 agree at a ratio of 1.04,
  // while 1.00 and 1.10 conflict.
  if (ratio <= 1 + kRepeatAgreement) {
    ++tally.agreeing;
  } else {
    ++tally.conflicting;
    if (ratio > tally.worst) {
      tally.worst = ratio;
      tally.worstLines[0] = std::min(loLine, hiLine);
      tally.worstLines[1] = std::max(loLine, hiLine);
    }
  }
  for (std::size_t k = from; k < to; ++k) drop[order[k]] = order[k] != keep;
  // Written only after the loop above has read every value, as the kept sample is part of the sum.
  // Values 2, 4 and 6 leave one sample of 4 and add 2 to the skipped count.
  m.samples[keep].bsdf = sum / static_cast<double>(to - from);
  m.skipped[kAveragedReason] += static_cast<long long>(to - from - 1);
}

}  // namespace

// Lines must arrive in ascending order, because CodeAt searches the runs by binary search. A code
// is the value's index in order of first appearance.
void GroupingColumn::Add(long long line, std::string_view value) {
  if (dropped_) return;
  std::size_t code = std::find(values_.begin(), values_.end(), value) - values_.begin();
  if (code == values_.size()) {
    // The 17th distinct value drops the column for good and frees its runs. The limit also keeps
    // codes well within 8 bits.
    if (values_.size() == kMostValues) {
      dropped_ = true;
      values_.clear();
      runs_.clear();
      runs_.shrink_to_fit();
      return;
    }
    values_.emplace_back(value);
  }
  if (runs_.empty() || runs_.back().second != code) runs_.emplace_back(line, static_cast<std::uint8_t>(code));
}

std::uint8_t GroupingColumn::CodeAt(long long line) const {
  // The last run that starts at or before the line.
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), line,
                                   [](long long l, const std::pair<long long, std::uint8_t>& r) { return l < r.first; });
  return it == runs_.begin() ? 0 : std::prev(it)->second;
}

void CheckRepeatedRows(std::vector<MeasuredIncidence>& incidences, const std::vector<GroupingColumn>& columns,
                       bool averageConflicts, const std::string& file, std::vector<std::string>& notes) {
  Tally tally;
  std::vector<std::uint32_t> order;
  for (MeasuredIncidence& m : incidences) {
    const auto runs = RepeatedRuns(m.samples, order);
    if (runs.empty()) continue;
    // Must come before averaging, which would blend values from different measurements and drop
    // the rows that show it.
    CheckNotMerged(m.samples, order, runs, columns, file);
    std::vector<bool> drop(m.samples.size(), false);
    for (const auto& [from, to] : runs) AverageRun(m, order, from, to, drop, tally);
    // Compacts in place: w never passes r, so no sample is overwritten before it is read, and file
    // order is kept.
    std::size_t w = 0;
    for (std::size_t r = 0; r < m.samples.size(); ++r) {
      if (!drop[r]) m.samples[w++] = m.samples[r];
    }
    m.samples.resize(w);
  }
  // Judged after the loop so that the message counts the conflicts of all incidences and names the
  // widest. By then the samples are already averaged, so a caller that catches the error holds
  // changed incidences.
  if (tally.conflicting > 0 && !averageConflicts) {
    throw InputError(file, 0,
                     fmt::format("{} directions are measured more than once with values up to {:.3g} times apart "
                                 "(lines {} and {}): if the file holds several measurements, keep one with --select; "
                                 "to average repeated readings, add --average-duplicates",
                                 tally.conflicting, tally.worst, tally.worstLines[0], tally.worstLines[1]));
  }
  if (tally.agreeing + tally.conflicting > 0) {
    notes.push_back(fmt::format(
        "{} directions measured more than once: their values averaged ({} within {:g} %{})",
        tally.agreeing + tally.conflicting, tally.agreeing, 100 * kRepeatAgreement,
        tally.conflicting > 0
            ? fmt::format(", {} up to {:.3g} times apart, by --average-duplicates", tally.conflicting, tally.worst)
            : std::string()));
  }
}

}  // namespace tqln::tool
