// The arguments that describe the traced ray and its seeds; the block itself
// is filled by the host side's own code.
#pragma once

#include <cstdint>
#include <string>

#include "host/DataBlock.h"

namespace tqln::tool {

using host::FillBlock;
using host::IncidenceDirection;

// "THETA,PHI" in degrees; false when it is not two numbers.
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
