/*
 * Judges each incidence's energy and adds reasons to its verdict, where a single one makes the
 * incidence doubtful. The file's read record is first reduced to a Reading, which decides which
 * other readings can be suggested and how the advice is worded. Two checks then use the
 * incidence's own figures, its TIS against the passive limit and its fit residuals with and
 * without a cosine factor, while the third compares its TIS with those of neighbouring incidences.
 * The checks are independent, so one incidence can collect several reasons.
 */
#include "tools/tqln7316/import/VerdictEnergy.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tools/tqln7316/import/ColumnHeader.h"

namespace tqln::tool {
namespace {

// How a file's values were read.
struct Reading {
  bool dsf = false;                // as BSDF times cos theta_s
  bool reflectanceFactor = false;  // as pi times the BSDF
  bool percent = false;            // the value column's unit is %
  bool columns = false;            // a column layout, whose header can state a unit
  std::string column;              // the value column's name
};

// Without a record the flags all stay false: the values then count as plain BSDF, and the advice
// on percent is to divide rather than to edit a header.
Reading ReadingOf(const ReadRecord* r) {
  Reading reading;
  if (r == nullptr) return reading;
  reading.dsf = r->quantity == "dsf";
  reading.reflectanceFactor = r->quantity == "reflectance-factor";
  const ColumnRecord* value = ColumnOf(r, "value");
  reading.percent = value != nullptr && value->unit == "%";
  reading.columns = r->layout == "columns" || r->layout == "astm";
  reading.column = r->valueColumn;
  return reading;
}

// A TIS no passive surface has, and the readings that would give a
// plausible one, each with the TIS it gives.
void TooMuchLight(const IncidenceFunction& f, const Reading& reading, IncidenceVerdict& verdict) {
  // A cause is offered only if the file wasn't already read that way and the TIS it gives passes
  // the limit. A TIS of 50 would become 15.9 as a reflectance factor and 0.5 as percent.
  std::vector<std::string> causes;
  if (!reading.reflectanceFactor && f.tis / kPi <= kMaxPassiveTis) {
    causes.push_back(fmt::format("a reflectance factor (pi times the BSDF), which gives a TIS of {:.4g}: give --value "
                                 "reflectance-factor",
                                 f.tis / kPi));
  }
  if (!reading.percent && f.tis / 100 <= kMaxPassiveTis) {
    causes.push_back(fmt::format("in percent, which gives {:.4g}: {}", f.tis / 100,
                                 reading.columns ? "give the value column the unit [%]" : "divide the values by 100"));
  }
  // The cosine varies over the hemisphere, so no constant divisor like pi or 100 gives this TIS;
  // it comes from the incidence's own figure.
  if (reading.dsf && f.tisTimesCos <= kMaxPassiveTis) {
    causes.push_back(fmt::format("a BSDF, not BSDF times cos theta_s, which gives {:.4g}: give --value bsdf",
                                 f.tisTimesCos));
  }
  // Stands only when none of the readings above brings the TIS within the limit.
  std::string action = "the values are in another unit than 1/sr: give them as BSDF in 1/sr";
  if (!causes.empty()) {
    action = "the values may be " + causes.front();
    for (std::size_t i = 1; i < causes.size(); ++i) action += "; or " + causes[i];
  }
  verdict.reasons.push_back({VerdictCheck::kEnergy,
                             fmt::format("TIS {:.5g} measured, more than a passive surface scatters (at most {:g})",
                                         f.tis, kMaxPassiveTis),
                             action,
                             {{"tis", f.tis}, {"limit", kMaxPassiveTis}}});
}

// Values whose cosine factor is the reading's, not the surface's.
void CosineOfTheReading(const IncidenceFunction& f, const Reading& reading, IncidenceVerdict& verdict) {
  const SampleEvidence& e = f.evidence;
  // The residual under the opposite reading: values read with the cosine factor are tried without
  // it, the others with it.
  const double otherwise = reading.dsf ? e.rmsTimesCos : e.rmsOverCos;
  // Both must hold: the misfit as read stands clear of the noise, and the other reading cuts it by
  // more than kReadingGain. Residuals of 0.30 and 0.10 pass the second test only for a gain below
  // 3. Written as a negation so that a NaN figure gives no reason.
  if (!(e.rmsAsRead > kReadingNoise * e.noiseLog && otherwise * kReadingGain < e.rmsAsRead)) return;
  const bool named = !reading.dsf && QuantityNamed(reading.column) == ValueKind::kDsf;
  verdict.reasons.push_back(
      {VerdictCheck::kEnergy,
       fmt::format("the values {} toward grazing: the lobe fits them to {:.1f} % rms as read and to {:.1f} % {}, against "
                   "their noise of {:.1f} %{}; so read, the TIS is {:.4g}, not {:.4g}",
                   reading.dsf ? "rise as 1 / cos theta_s" : "fall as cos theta_s", 100 * e.rmsAsRead, 100 * otherwise,
                   reading.dsf ? "as a BSDF" : "as BSDF times cos theta_s", 100 * e.noiseLog,
                   named ? fmt::format(", and the column \"{}\" names BSDF times cos theta_s", reading.column) : "",
                   reading.dsf ? f.tisTimesCos : f.tisOverCos, f.tis),
       reading.dsf ? "give --value bsdf" : "give --value dsf",
       {{"rms_as_read", e.rmsAsRead}, {"rms_otherwise", otherwise}, {"noise", e.noiseLog},
        {"tis_otherwise", reading.dsf ? f.tisTimesCos : f.tisOverCos}}});
}

// The TIS against its neighbours': the incidences at the nearest polar
// angle below and above it and those at its own, the farthest from it
// said.
void TisAcrossIncidence(const std::vector<IncidenceFunction>& incidences, std::size_t i, IncidenceVerdict& verdict) {
  const IncidenceFunction& f = incidences[i];
  // The infinities stay when there is no incidence on that side and match no finite angle, so the
  // first and last angles are compared on one side only.
  double below = -HUGE_VAL, above = HUGE_VAL;
  for (const IncidenceFunction& g : incidences) {
    if (g.thetaI < f.thetaI - kSameIncidence) below = std::max(below, g.thetaI);
    if (g.thetaI > f.thetaI + kSameIncidence) above = std::min(above, g.thetaI);
  }
  const IncidenceFunction* farthest = nullptr;
  double worst = 1;
  for (const IncidenceFunction& g : incidences) {
    // Exact equality works here because below and above are copies of some incidence's thetaI.
    const bool neighbour = std::fabs(g.thetaI - f.thetaI) < kSameIncidence || g.thetaI == below || g.thetaI == above;
    // Itself is skipped by address, not by angle, so others at the same polar angle still count. A
    // TIS that is zero, negative or NaN has no usable ratio.
    if (&g == &f || !neighbour || !(f.tis > 0 && g.tis > 0)) continue;
    // The larger of the two quotients, so a drop weighs as much as a rise: 0.02 against 0.06 gives
    // 3 either way.
    const double apart = std::max(f.tis / g.tis, g.tis / f.tis);
    if (apart > worst) {
      worst = apart;
      farthest = &g;
    }
  }
  if (farthest == nullptr || worst <= kTisStep) return;
  // Unlike worst, this keeps its direction: 0.02 beside 0.06 is reported as 0.333, so the ratio
  // figure can lie below 1 though the limit was exceeded.
  const double ratio = f.tis / farthest->tis;
  verdict.reasons.push_back(
      {VerdictCheck::kEnergy,
       fmt::format("the TIS {:.4g} is {:.3g} times the {:.4g} at the neighbouring incidence ({:g}, {:g}) of {}: a "
                   "surface's scatter fraction changes little from one incidence to the next (less than {:g}-fold)",
                   f.tis, ratio, farthest->tis, farthest->thetaI, farthest->phiI, farthest->source->file, kTisStep),
       "check that every file's values are in one unit and scale",
       {{"tis", f.tis}, {"neighbour_tis", farthest->tis}, {"ratio", ratio}, {"limit", kTisStep}}});
}

}  // namespace

// The verdicts must already hold one entry for each incidence, in the same order; reasons are
// appended to what earlier checks left there.
void JudgeEnergy(const std::vector<IncidenceFunction>& incidences, const std::vector<ReadRecord>& records,
                 std::vector<IncidenceVerdict>& verdicts) {
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    const IncidenceFunction& f = incidences[i];
    const Reading reading = ReadingOf(RecordOf(records, f.source->file));
    if (f.tis > kMaxPassiveTis) TooMuchLight(f, reading, verdicts[i]);
    CosineOfTheReading(f, reading, verdicts[i]);
    TisAcrossIncidence(incidences, i, verdicts[i]);
  }
}

}  // namespace tqln::tool
