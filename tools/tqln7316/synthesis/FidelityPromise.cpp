/*
 * Judges a node's figures against the promised bounds and words both for reports. Everything
 * numeric goes through one scale, the share of its allowed room that a figure uses: Excess is what
 * lies beyond 1, Holds asks whether that is zero, and BetterByOrder ranks two sets of figures by
 * it. The remaining functions turn figures and bounds into keys and text from the same constants.
 * Nothing here keeps state.
 */
#include "tools/tqln7316/synthesis/FidelityPromise.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tqln::tool {
namespace {

constexpr double kPercent = 100.0;

// How much of the room its bound gives a figure's value uses: 1 at the
// bound. The share above the 99.9 % angle has room down to half the
// source's and up to twice it.
double UsedRoom(PromisedFigure figure, double value) {
  // With a source share s, a tail share of 0.75 s uses (0.25 s) / (0.5 s) = 0.5 of the room below,
  // and 1.5 s uses 0.5 of the room above. A NaN fails the comparison, takes the second branch and
  // stays NaN.
  switch (figure) {
    case PromisedFigure::kKs:
      return value / kPromisedKs;
    case PromisedFigure::kTailShare:
      return value < kSourceTailShare ? (kSourceTailShare - value) / (kSourceTailShare - kPromisedLeastTailShare)
                                      : (value - kSourceTailShare) / (kPromisedMostTailShare - kSourceTailShare);
    case PromisedFigure::kMean:
    case PromisedFigure::kRms:
      return std::fabs(value - 1) / kPromisedRatioMiss;
  }
  // A figure without a case would use no room and so count as held; a new enumerator needs its
  // case here.
  return 0;
}

}  // namespace

double FigureValue(const PromisedFigures& f, PromisedFigure figure) {
  switch (figure) {
    case PromisedFigure::kKs:
      return f.ks;
    case PromisedFigure::kTailShare:
      return f.tailShare;
    case PromisedFigure::kMean:
      return f.meanRatio;
    case PromisedFigure::kRms:
      return f.rmsRatio;
  }
  return 0;
}

double Excess(PromisedFigure figure, double value) {
  // A figure using 1.2 of its room gives 0.2, one using 0.8 gives 0. NaN needs its own test
  // because std::max(0.0, NaN) returns 0.0, which would count as held.
  const double used = UsedRoom(figure, value);
  // NaN: a figure that could not be worked out holds nothing.
  return std::isnan(used) ? INFINITY : std::max(0.0, used - 1);
}

double Excess(const PromisedFigures& f, PromisedFigure figure) { return Excess(figure, FigureValue(f, figure)); }

// The comparison with 0 can be exact, since Excess clamps whatever is within the bound to 0.
bool Holds(const PromisedFigures& f, PromisedFigure figure) { return Excess(f, figure) == 0; }

bool HoldsAll(const PromisedFigures& f) {
  return std::all_of(kPromiseOrder.begin(), kPromiseOrder.end(), [&](PromisedFigure g) { return Holds(f, g); });
}

// The first figure in kPromiseOrder that only one side holds decides, however small the other's
// miss and whatever follows it. Equal figures give false both ways.
bool BetterByOrder(const PromisedFigures& a, const PromisedFigures& b) {
  for (const PromisedFigure figure : kPromiseOrder) {
    if (Holds(a, figure) != Holds(b, figure)) return Holds(a, figure);
  }
  // Both sides now hold the same figures, so the earliest one missed by different amounts decides.
  for (const PromisedFigure figure : kPromiseOrder) {
    const double ea = Excess(a, figure), eb = Excess(b, figure);
    if (ea != eb) return ea < eb;
  }
  // Reached only with equal excesses, as when both hold everything: the side whose tightest figure
  // leaves more room wins, so a largest use of 0.6 beats 0.9.
  auto margin = [](const PromisedFigures& f) {
    double used = 0;
    for (const PromisedFigure figure : kPromiseOrder) used = std::max(used, UsedRoom(figure, FigureValue(f, figure)));
    return used;
  };
  return margin(a) < margin(b);
}

// These keys link the manifest's promise, order, given-up list and misses to each other, so they
// must stay distinct. They are fixed, whatever the source is called.
const char* FigureKey(PromisedFigure figure) {
  switch (figure) {
    case PromisedFigure::kKs:
      return "ks_distance";
    case PromisedFigure::kTailShare:
      return "share_above_model_p999";
    case PromisedFigure::kMean:
      return "mean_ratio";
    case PromisedFigure::kRms:
      return "rms_ratio";
  }
  return "";
}

std::string FigureWords(PromisedFigure figure, const std::string& source) {
  switch (figure) {
    case PromisedFigure::kKs:
      return "the KS distance";
    case PromisedFigure::kTailShare:
      return fmt::format("the share above the {}'s 99.9 % angle", source);
    case PromisedFigure::kMean:
      return "the mean angle";
    case PromisedFigure::kRms:
      return "the rms angle";
  }
  return "";
}

std::string ValueWords(PromisedFigure figure, double value) {
  switch (figure) {
    case PromisedFigure::kKs:
      return fmt::format("{:.4f}", value);
    case PromisedFigure::kTailShare:
      // The share is kept as a fraction: 0.00123 is written as "0.123 %".
      return fmt::format("{:.3f} %", value * kPercent);
    case PromisedFigure::kMean:
    case PromisedFigure::kRms:
      return fmt::format("{:.4f}", value);
  }
  return "";
}

// The limits are where UsedRoom reaches 1, except the 0 for the KS distance, which is merely its
// smallest value. A change to one function needs the same change in the other.
std::pair<double, double> Bounds(PromisedFigure figure) {
  switch (figure) {
    case PromisedFigure::kKs:
      return {0, kPromisedKs};
    case PromisedFigure::kTailShare:
      return {kPromisedLeastTailShare, kPromisedMostTailShare};
    case PromisedFigure::kMean:
    case PromisedFigure::kRms:
      return {1 - kPromisedRatioMiss, 1 + kPromisedRatioMiss};
  }
  return {0, 0};
}

std::string BoundWords(PromisedFigure figure) {
  switch (figure) {
    case PromisedFigure::kKs:
      return fmt::format("at most {:g}", kPromisedKs);
    case PromisedFigure::kTailShare:
      return fmt::format("{:g} % to {:g} %", kPromisedLeastTailShare * kPercent, kPromisedMostTailShare * kPercent);
    case PromisedFigure::kMean:
    case PromisedFigure::kRms:
      return fmt::format("1 +- {:g}", kPromisedRatioMiss);
  }
  return "";
}

// The ratio's allowance is given in percent here but as a plain number in BoundWords: 0.01 would
// read "1 %" here and "1 +- 0.01" there.
std::string PromiseWords(const std::string& source) {
  return fmt::format(
      "KS distance at most {:g}, mean and rms angle within {:g} % of the {}'s, {:g} % to {:g} % of the rays above "
      "its 99.9 % angle",
      kPromisedKs, kPromisedRatioMiss * kPercent, source, kPromisedLeastTailShare * kPercent,
      kPromisedMostTailShare * kPercent);
}

}  // namespace tqln::tool
