// How two table sets differ in what the plug-in draws from them, table by
// table: the scatter-angle distributions of the equally likely polar draws,
// their mean and rms, the azimuth per band of theta and the scalars. diff
// reports it; anything that compares two sets reads the same figures.
#pragma once

#include <vector>

#include "tables/ScatterTable.h"

namespace tqln::tool {

// How the same table of two sets differs in what the plug-in draws.
struct TableDifference {
  int number = 0;
  bool sameBytes = false;  // the two files hold the same table, bit for bit
  // Kolmogorov-Smirnov distance of the scatter angles of the equally likely
  // polar draws (those the sampler keeps).
  double thetaDistance = 0;
  double meanA = 0, meanB = 0;  // mean scatter angle, degrees
  double rmsA = 0, rmsB = 0;    // rms scatter angle, degrees
  // The KS distance of the azimuth draws of each band of theta, averaged
  // with the light each band gets (the mean of the two sets' shares), and
  // the band where it is largest.
  double azimuthDistance = 0;
  int worstBand = -1;
  double worstBandDistance = 0;
  double scalarA = 0, scalarB = 0;
  // A value that is not a finite number (NaN, an infinity) in either table
  // where the two differ: it differs by more than any tolerance, even where
  // no draw reads it.
  bool nonFinite = false;

  // The largest of the distances and of the relative differences of mean,
  // rms and scalar: what a tolerance bounds. Infinite where a value is not
  // finite.
  double Largest() const;
};

TableDifference CompareTables(const ScatterTable& a, const ScatterTable& b, int number);

// The 35 differences, by position, and the same ranked, the most first.
struct SetDifferences {
  std::vector<TableDifference> byPosition, ranked;
  int same = 0;       // tables of the same bits
  int drawnSame = 0;  // tables of other bits from which the plug-in draws the same
  int beyond = 0;     // tables that differ beyond the tolerance
};

// Both sets whole, table by table on `threads` threads.
SetDifferences CompareSets(const ScatterTableSet& a, const ScatterTableSet& b, double tolerance, unsigned threads);

}  // namespace tqln::tool
