// The distributions the plug-in draws from a table, computed from its
// entries rather than sampled. A non-zero unit draw takes each of the values
// 1..32767 / 32767 with the same chance, so the polar scatter angle takes
// the angle the library's own interpolation gives for each of the 32,767
// polar draws, and the azimuth of a grid row the angle it gives for each of
// the 32,767 azimuth draws: a discrete distribution of 32,767 equally likely
// values, which is what every ray the plug-in makes follows.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "scatter/HostRandom.h"
#include "scatter/SampleScatterDirection.h"
#include "tables/ScatterTable.h"

namespace tqln::tool {

// The values a unit draw can take, 1 to 32767; a draw of 0 restarts the
// attempt before anything is drawn from a table.
constexpr int kDrawValues = kRandMax;

// The polar scatter angle the library gives polar draw `value`, degrees.
inline double PolarAngleOfDraw(const PolarRow& p, int value) {
  return PolarScatterAngle(p, kPolarDrawSpan * UnitDraw(value));
}

// The azimuth the library gives azimuth draw `value` from one grid row, degrees.
inline double AzimuthOfDraw(const float (&row)[kAzimuthColumnCount], int value) {
  return AzimuthAngle(row, kAzimuthDrawSpan * UnitDraw(value));
}

// Every polar draw in order, visit(value, theta): whatever the caller keeps
// of each draw, it sees them all.
template <class Visit>
void ForEachPolarDraw(const PolarRow& p, Visit visit) {
  for (int value = 1; value <= kDrawValues; ++value) visit(value, PolarAngleOfDraw(p, value));
}

// Every azimuth draw from one grid row in order, visit(value, phi).
template <class Visit>
void ForEachAzimuthDraw(const float (&row)[kAzimuthColumnCount], Visit visit) {
  for (int value = 1; value <= kDrawValues; ++value) visit(value, AzimuthOfDraw(row, value));
}

// Values in ascending order, each with its probability.
struct DrawnDistribution {
  std::vector<double> values;
  std::vector<double> weights;  // sum to 1 over `values` (when any are left)
  // Share of the draws that give no value: a polar angle that is NaN or
  // negative, which the plug-in draws again.
  double redrawn = 0;
};

// The polar scatter angle of every polar draw, degrees.
DrawnDistribution DrawnPolarAngles(const PolarRow& p);
DrawnDistribution DrawnPolarAngles(const std::array<double, kPolarQuantileCount>& p);

// The azimuth of every azimuth draw from one grid row (361 floats), degrees.
DrawnDistribution DrawnAzimuths(const float* row);

// P(value <= x) and P(value > x).
double DrawnCdf(const DrawnDistribution& d, double x);
double DrawnMassAbove(const DrawnDistribution& d, double x);
double DrawnMean(const DrawnDistribution& d);
// The root of the mean square value.
double DrawnRms(const DrawnDistribution& d);

// sup over x of |P(value <= x) - cdf(x)| for a continuous cdf.
double KsDistance(const DrawnDistribution& d, const std::function<double(double)>& cdf);
// sup over x of the difference of two drawn distributions' CDFs.
double KsDistance(const DrawnDistribution& a, const DrawnDistribution& b);

// The distribution of the values that are kept when a value x is kept with
// probability keep(x), as the side test keeps candidates; `keptShare` gets
// the share kept (0 leaves an empty distribution).
DrawnDistribution Kept(const DrawnDistribution& d, const std::function<double(double)>& keep, double& keptShare);

}  // namespace tqln::tool
