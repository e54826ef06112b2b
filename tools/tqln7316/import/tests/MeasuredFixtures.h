// Measured incidences laid out by hand for the import's checks: samples on
// a coarse goniometer grid of the reflect side (theta_s 5 to 80 degrees in
// 5-degree rows, phi_s every 15 degrees), each of one value, so that what a
// check compares (a sample against its neighbours, a peak against the
// median) is known without working it out.
#pragma once

#include <string>
#include <utility>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool::test {

// A value exact in binary, so that a thousand or ten times it is too.
constexpr double kFlatBsdf = 1.0 / 64;

inline MeasuredIncidence FlatIncidence(double thetaI, double phiI, const std::string& file = "flat.txt") {
  MeasuredIncidence m;
  m.file = file;
  m.thetaI = thetaI;
  m.phiI = phiI;
  long long line = 1;
  for (double thetaS = 5; thetaS <= 80; thetaS += 5) {
    for (double phiS = 0; phiS < 360; phiS += 15) m.samples.push_back({thetaS, phiS, kFlatBsdf, ++line});
  }
  m.rows = static_cast<long long>(m.samples.size());
  return m;
}

// One more sample, on the next line of the file.
inline void AddSampleAt(MeasuredIncidence& m, double thetaS, double phiS, double bsdf) {
  m.samples.push_back({thetaS, phiS, bsdf, static_cast<long long>(m.samples.size()) + 2});
  ++m.rows;
}

}  // namespace tqln::tool::test
