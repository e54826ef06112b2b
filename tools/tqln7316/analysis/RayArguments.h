// The arguments that describe the traced ray and its seeds; the block itself
// is filled by the host side's own code.
#pragma once

#include <cstdint>
#include <string>

#include "host/DataBlock.h"

namespace tqln::tool {

using host::FillBlock;
using host::IncidenceDirection;

// The whole of `text` as a number written in decimal (12.5, 1e6, and inf
// or nan, which callers refuse as they see fit); false for anything else,
// hexadecimal too, which the C library reads ("0x10" is 16) and nobody
// means on a command line, and for leading blanks. A number too small for a
// normal double is kept as the library rounds it (a subnormal, or 0).
bool ParseDecimal(const std::string& text, double& value);

// An incidence is given as a polar angle from +z, 0 to 180 degrees, and an
// azimuth of at most a turn either way: beyond them an angle names no other
// direction, and far beyond (1e300 degrees) its sine and cosine are no
// longer those of any angle meant.
constexpr double kLargestIncidencePolarDeg = 180.0;
constexpr double kLargestIncidenceAzimuthDeg = 360.0;
bool IsIncidence(double thetaDeg, double phiDeg);

// "THETA,PHI" in degrees; false when it is not two decimal numbers that
// IsIncidence takes.
bool ParseIncidence(const std::string& text, double& thetaDeg, double& phiDeg);

// "+z" or "-z" as the z component of the normal.
bool ParseNormal(const std::string& text, double& normalZ);

enum class SeedMode {
  kSequential,  // seed + ray index, as a host counting rays would pass them
  kRandom,      // well mixed 32-bit values, as a host passing unrelated seeds would
};

double RaySeed(SeedMode mode, std::uint32_t seed, std::uint64_t index);

// Angle in degrees between two unit vectors, accurate near 0.
double AngleBetween(const double (&a)[3], const double (&b)[3]);

}  // namespace tqln::tool
