// What the plug-in draws at one incidence, worked out exactly from the
// tables instead of sampled. Each unit draw takes one of 32,767 equally
// likely values (0 restarts the attempt), so a table gives at most 32,767
// scatter angles, each with an azimuth from one of 32,767 values of its row;
// running the library's own interpolation over all of them gives the
// distribution of the accepted rays as a finite set of values and weights.
// Attempts whose angle or azimuth is not a number restart, as in the
// sampler, and a call that runs out of restarts is refused: both are
// counted in, and so are candidates on the far side of the surface, which
// restart too: the library's own tilt and side test tell which azimuth
// draws of each angle those are.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"
#include "scatter/ScatterFrame.h"
#include "tables/ScatterTable.h"
#include "tools/tqln7316/analysis/BinIndex.h"
#include "tools/tqln7316/analysis/KeyedBins.h"
#include "tools/tqln7316/analysis/TableMixture.h"

namespace tqln::tool {

// Bins of the azimuth (degrees, 0 to 360) with the expected share of each.
struct AzimuthBins {
  double share = 0;            // share of all accepted rays with an azimuth here
  std::vector<double> edges;   // where consecutive bins meet, ascending
  std::vector<double> masses;  // expected share of each bin within these rays, edges.size() + 1 of them
  BinIndex index;              // of the edges, for BinOf
  KeyedBins keys;              // the edges by key, for trace's count
  std::size_t BinOf(double azimuth) const;
};

struct NeighbourExpectation {
  int number = 0;
  double weight = 0;        // bilinear weight: the chance a call picks it
  bool exists = false;      // one of the 35; calls that pick another are refused
  double acceptance = 0;    // chance that a call that picks it ends with a direction
  double badDraws = 0;      // share of draws whose angle or azimuth is not a number
  double belowSurface = 0;  // share of draws whose candidate the side test refuses (or draws again)
};

struct DirectionExpectation {
  std::vector<NeighbourExpectation> neighbours;  // those of weight above 0
  double acceptedShare = 0;          // of all calls
  double refusedByChoiceShare = 0;   // a number that is no table was picked
  double refusedBySamplerShare = 0;  // a table was picked, every attempt restarted

  // Scatter angle of the accepted rays from the incoming ray: one bin for
  // each angle the tables can give, meeting halfway between neighbours.
  std::vector<double> angles;           // ascending
  std::vector<double> angleEdges;       // angles.size() - 1 of them
  std::vector<double> angleMasses;      // expected share of each
  std::vector<signed char> angleBand;   // azimuth band of the bin, -1 on the axis (no azimuth)
  // The first bin of each band, the bands rising with the angle, and after
  // them past any bin: a bin's band from a few numbers in the cache instead
  // of from angleBand, which a trace would read for every ray.
  static constexpr std::size_t kBandSearchSize = 64;
  static_assert(kAzimuthRowCount < kBandSearchSize);
  std::array<std::uint32_t, kBandSearchSize> firstBinOfBand{};
  BinIndex angleIndex;                  // of the angle edges, for AngleBinOf
  KeyedBins angleKeys;                  // the angle edges by key, for trace's count
  // The azimuth, in bands of the scatter angle: band r holds the rays whose
  // angle the sampler takes row r of the azimuth grid for ([r, r + 1)
  // degrees, and 50 degrees and more for the last row).
  std::array<AzimuthBins, kAzimuthRowCount> bands;
  AzimuthBins pooled;  // every ray off the axis, in bins of 0.1 degrees

  std::size_t AngleBinOf(double angle) const;
  int BandOfBin(std::size_t bin) const {  // angleBand[bin]
    // The bands that start at or below the bin, found in halving steps
    // without a branch (which band a ray's bin lies in is a coin flip):
    // each step is added times its test, which no compiler makes a jump.
    std::size_t below = 0;
    for (std::size_t step = kBandSearchSize / 2; step > 0; step /= 2) {
      below += step * static_cast<std::size_t>(firstBinOfBand[below + step - 1] <= bin);
    }
    return static_cast<int>(below) - 1;
  }
  double AngleQuantile(double fraction) const;
  double AngleCdf(double angle) const;
};

// Bins of the azimuth within a band: about this many of equal expected share.
constexpr int kAzimuthBinsPerBand = 4096;
// Scatter angles below this (degrees) leave too close to the incoming ray
// for their azimuth to be measured from the direction.
constexpr double kAxisAngle = 1e-7;

// Azimuth draws j = 1 to 32767, first to last.
struct DrawRun {
  int first, last;
};

// How the azimuth draws of one scatter angle fare: those whose candidate is
// taken, and those that are not (refused by the side test, not finite, or
// with t2 > 1 drawn again), in ascending runs. Draws whose azimuth is not a
// number are in neither count; they may or may not lie inside a run.
struct DrawFates {
  int accepted = 0;
  int drawnAgain = 0;  // t2 > 1: drawn again without a restart
  std::vector<DrawRun> refused;
};

// The fate of every azimuth draw of scatter angle theta from grid row `row`,
// exactly as the sampler's tilt and tests give it.
DrawFates JudgeAzimuthDraws(double theta, const float (&row)[kAzimuthColumnCount], const Incidence& incidence,
                            const RayFrame& ray);

// The angle from the incoming ray of a candidate drawn with scatter angle
// theta, and whether its azimuth comes out turned by half a turn. Up to 90
// degrees the tilt keeps theta; beyond, S = sqrt(1 - s2) inside the cone
// limit folds the direction forward, and a negative sine turns the azimuth.
struct ObservedScatter {
  double angle;
  bool turned;
};
ObservedScatter ObservedAngle(double theta);

// The frame of a call that trace makes: incoming direction k onto a surface
// of normal (0, 0, normalZ), read as the plug-in reads it.
RayFrame TracedRayFrame(const double (&k)[3], double normalZ);

// `ray` is the call's frame, for the side test; `threads` build the azimuth
// bands side by side.
DirectionExpectation ExpectDirections(const ScatterTableSet& set, const IncidenceCell& cell, const RayFrame& ray,
                                      unsigned threads = 1);

// An azimuth in [0, 360); values within 1e-9 of 360 are 0, the same direction.
double NormalisedAzimuth(double degrees);

// The scatter angle and the table's azimuth of a direction about the
// incoming ray: the inverse of the sampler's tilt, from the frame it tilts in.
class DirectionFrame {
 public:
  DirectionFrame(const double (&k)[3], const Incidence& incidence);
  double Angle(const double (&d)[3]) const;       // degrees, 0 to 180
  double AngleKey(const double (&d)[3]) const;    // ScatterAngleKey of d about k
  double Azimuth(const double (&d)[3]) const;     // degrees, [0, 360)
  double AzimuthKey(const double (&d)[3]) const;  // AzimuthKey of the same

 private:
  FrameAxes axes_;
  Incidence incidence_;
};

}  // namespace tqln::tool
