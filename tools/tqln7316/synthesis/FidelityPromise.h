// What make-tables and import promise of every node's table: the scatter
// angle of the rays the plug-in keeps, against the source's (the model, the
// measurement), within four bounds. Where the format can't hold all four (the
// last percent spread evenly from entry 99 to entry 100 and nothing beyond
// cannot carry the far wing of the heaviest tails), they are held in a fixed
// order and the last ones given up.
#pragma once

#include <array>
#include <string>
#include <utility>

namespace tqln::tool {

// The figures the promise bounds, in the order they are held: the KS
// distance (the core, where nearly all of the light goes), the share of the
// rays above the source's 99.9 % angle (how much light reaches the far
// wing), the mean angle, and last the rms angle, which in the heaviest
// tails is set by the far wing beyond the last entry, where the format puts
// no light at all.
enum class PromisedFigure { kKs, kTailShare, kMean, kRms };
constexpr int kPromisedFigures = 4;
constexpr std::array<PromisedFigure, kPromisedFigures> kPromiseOrder = {
    PromisedFigure::kKs, PromisedFigure::kTailShare, PromisedFigure::kMean, PromisedFigure::kRms};

// The bounds: the KS distance at most kPromisedKs, the mean and rms angle
// within kPromisedRatioMiss of the source's (ratios 1 +- 0.0025), and from
// half to twice the source's 0.1 % above its 99.9 % angle.
constexpr double kPromisedKs = 0.005;
constexpr double kPromisedRatioMiss = 0.0025;
constexpr double kSourceTailShare = 0.001;
constexpr double kPromisedLeastTailShare = kSourceTailShare / 2, kPromisedMostTailShare = 2 * kSourceTailShare;

// The four figures of a row or of a node.
struct PromisedFigures {
  double ks = 0;
  double tailShare = kSourceTailShare;
  double meanRatio = 1, rmsRatio = 1;
};

double FigureValue(const PromisedFigures& figures, PromisedFigure figure);

// How far a figure lies beyond its bound, in units of the room the bound
// gives (0 within it; a figure that is not a number is beyond any bound).
double Excess(PromisedFigure figure, double value);
double Excess(const PromisedFigures& figures, PromisedFigure figure);
bool Holds(const PromisedFigures& figures, PromisedFigure figure);
bool HoldsAll(const PromisedFigures& figures);

// True when `a` keeps the promise better than `b` by the order: the first
// figure that one holds and the other misses decides; with the same ones
// held, the smaller excess of the first figure missed; with all held, the
// larger margin (the figure nearest its bound, as a share of the room).
bool BetterByOrder(const PromisedFigures& a, const PromisedFigures& b);

// The figure's key in the JSON documents, the manifest and nodes.csv
// ("ks_distance", "share_above_model_p999", "mean_ratio", "rms_ratio").
const char* FigureKey(PromisedFigure figure);
// Its name in a sentence, of a source named `source`: "the KS distance",
// "the share above the model's 99.9 % angle", "the mean angle", "the rms angle".
std::string FigureWords(PromisedFigure figure, const std::string& source);
// Its value as the sentences write it: "0.0115", "0.198 %", "1.2203".
std::string ValueWords(PromisedFigure figure, double value);
// The least and the most value it may take.
std::pair<double, double> Bounds(PromisedFigure figure);
// Its bound as the sentences write it: "at most 0.005", "0.05 % to 0.2 %", "1 +- 0.0025".
std::string BoundWords(PromisedFigure figure);
// The whole promise in one clause, of a source named `source`.
std::string PromiseWords(const std::string& source);

}  // namespace tqln::tool
