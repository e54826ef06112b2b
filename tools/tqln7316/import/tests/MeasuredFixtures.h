// Measured incidences laid out by hand for the import's checks: samples on
// a goniometer grid of the reflect side, each of one value, so that what a
// check compares (a sample against its neighbours, a peak against the
// median, a peak's place against the sampling step) is known without
// working it out. The coarse grid has theta_s 5 to 80 degrees in 5-degree
// rows and phi_s every 15 degrees; the fine one 1-degree rows from 1 to 80
// and phi_s every 4 degrees, so that near theta_s 20 every sample's nearest
// neighbour lies a row away, 1 degree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/MeasuredSurface.h"

namespace tqln::tool::test {

// A value exact in binary, so that a thousand or ten times it is too.
constexpr double kFlatBsdf = 1.0 / 64;

inline MeasuredIncidence GridIncidence(double thetaI, double phiI, const std::string& file, double thetaStep,
                                       double thetaFirst, double phiStep) {
  MeasuredIncidence m;
  m.file = file;
  m.thetaI = thetaI;
  m.phiI = phiI;
  long long line = 1;
  for (double thetaS = thetaFirst; thetaS <= 80; thetaS += thetaStep) {
    for (double phiS = 0; phiS < 360; phiS += phiStep) m.samples.push_back({thetaS, phiS, kFlatBsdf, ++line});
  }
  m.rows = static_cast<long long>(m.samples.size());
  return m;
}

inline MeasuredIncidence FlatIncidence(double thetaI, double phiI, const std::string& file = "flat.txt") {
  return GridIncidence(thetaI, phiI, file, 5, 5, 15);
}

inline MeasuredIncidence FineIncidence(double thetaI, double phiI, const std::string& file = "fine.txt") {
  return GridIncidence(thetaI, phiI, file, 1, 1, 4);
}

// One more sample, on the next line of the file.
inline void AddSampleAt(MeasuredIncidence& m, double thetaS, double phiS, double bsdf) {
  m.samples.push_back({thetaS, phiS, bsdf, static_cast<long long>(m.samples.size()) + 2});
  ++m.rows;
}

// The grid's sample at (thetaS, phiS) given the value `bsdf`.
inline void SetSampleAt(MeasuredIncidence& m, double thetaS, double phiS, double bsdf) {
  for (ScatterSample& s : m.samples) {
    if (s.thetaS == thetaS && s.phiS == phiS) s.bsdf = bsdf;
  }
}

// The samples moved to the transmit side: theta_s to 180 - theta_s.
inline MeasuredIncidence Transmitted(MeasuredIncidence m) {
  for (ScatterSample& s : m.samples) s.thetaS = 180 - s.thetaS;
  return m;
}

// An incidence function laid out by hand for the checks of a fitted
// incidence: its measurement and TIS, a sound Harvey-Shack fit of 3 %
// rms, the data covering nearly all and the fit supplying 2 %.
inline IncidenceFunction FunctionOf(const MeasuredIncidence& m, double tis) {
  IncidenceFunction f;
  f.source = &m;
  f.thetaI = m.thetaI;
  f.phiI = m.phiI;
  f.tis = tis;
  f.fit.ok = true;
  f.fit.model.kind = ModelKind::kHarveyShack;
  f.fit.model.b0 = 5;
  f.fit.model.l = 0.02;
  f.fit.model.s = -2;
  f.fit.rmsLog = 0.03;
  f.dataCoverage = 0.98;
  f.fitShare = 0.02;
  return f;
}

}  // namespace tqln::tool::test
