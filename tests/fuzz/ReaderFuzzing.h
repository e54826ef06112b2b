// What the three measurement reader targets share: the leading byte of an
// input chooses the reader's options, the rest is the file's text; what the
// reader returns is checked against the records' contract. A reader may
// refuse anything with an InputError; any other exception escapes to
// libFuzzer, which reports it with the input, and so does a broken contract
// (through abort).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool::fuzz {

// Bits of the leading byte. Column layouts take them all; a goniometer file
// refuses the column options, so its target sets those only on bit 7.
enum : std::uint8_t {
  kStrict = 1,
  kRadians = 2,
  kDegrees = 4,
  kAverage = 8,
  kEachValueColumn = 16,
  kSelect = 32,
  kNamedColumns = 64,
  kWideTolerance = 128,
};

inline ReadOptions OptionsFrom(std::uint8_t bits, bool columnLayout) {
  ReadOptions o;
  o.strict = bits & kStrict;
  if (columnLayout || (bits & kWideTolerance)) {
    if ((bits & kRadians) && !(bits & kDegrees)) o.angles = "rad";
    if ((bits & kDegrees) && !(bits & kRadians)) o.angles = "deg";
    if (bits & kSelect) o.select = {"wavelength=0.633"};
    if ((bits & kNamedColumns) && (bits & kRadians) && (bits & kDegrees)) o.columns = {"theta_i", "phi_i", "theta_s", "phi_s", "525nm"};
    else if (bits & kNamedColumns) o.valueColumn = "525nm";
    if ((bits & kSelect) && (bits & kAverage)) o.polarisation = "s";
  }
  o.averageDuplicates = bits & kAverage;
  o.eachValueColumn = bits & kEachValueColumn;
  o.incidenceTolerance = (bits & kWideTolerance) ? 0.5 : kIncidenceTolerance;
  return o;
}

[[noreturn]] inline void Broken(const char* what, double value) {
  std::fprintf(stderr, "reader contract broken: %s (%.17g)\n", what, value);
  std::abort();
}

// Every incidence a read hands on is one the fit can take: angles finite and
// in range, values positive and finite, counts that add up.
inline void CheckRead(const MeasurementRead& read) {
  for (const MeasuredIncidence& m : read.incidences) {
    if (!(m.thetaI >= 0 && m.thetaI < 90)) Broken("theta_i outside [0, 90)", m.thetaI);
    if (!(m.phiI >= 0 && m.phiI < 360)) Broken("phi_i outside [0, 360)", m.phiI);
    if (m.thetaI == 0 && m.phiI != 0) Broken("an azimuth at normal incidence", m.phiI);
    for (const ScatterSample& s : m.samples) {
      if (!(s.thetaS >= 0 && s.thetaS <= 180)) Broken("theta_s outside [0, 180]", s.thetaS);
      if (!(s.phiS >= 0 && s.phiS < 360)) Broken("phi_s outside [0, 360)", s.phiS);
      if (!(s.bsdf > 0 && std::isfinite(s.bsdf))) Broken("a sample's BSDF not positive and finite", s.bsdf);
      if (s.line < 1) Broken("a sample's line number", static_cast<double>(s.line));
    }
    long long skipped = 0;
    for (const auto& [reason, count] : m.skipped) {
      if (count < 1) Broken("a skip count", static_cast<double>(count));
      skipped += count;
    }
    if (m.rows != static_cast<long long>(m.samples.size()) + skipped) Broken("rows != samples + skipped", static_cast<double>(m.rows));
  }
  if (!(read.record.scale > 0 && std::isfinite(read.record.scale))) Broken("the calibration factor", read.record.scale);
  (void)DescribeRead(read.record);
}

// Runs `read` on the text after the leading byte; refusals are fine.
template <typename Read>
int FuzzReader(const std::uint8_t* data, std::size_t size, bool columnLayout, Read read) {
  if (size == 0) return 0;
  const ReadOptions options = OptionsFrom(data[0], columnLayout);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    for (const MeasurementRead& r : read(in, options)) CheckRead(r);
  } catch (const InputError&) {
  }
  return 0;
}

}  // namespace tqln::tool::fuzz
