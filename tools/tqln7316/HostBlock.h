// The host's side of a call: the 300-double data block filled as the host
// fills it, and the arguments that describe the ray.
#pragma once

#include <cstdint>
#include <string>

namespace tqln::tool {

// Incoming direction of polar angle theta from +z and azimuth phi from +x,
// degrees: (sin theta cos phi, sin theta sin phi, cos theta).
void IncidenceDirection(double thetaDeg, double phiDeg, double (&k)[3]);

// Fills all 300 slots: zeros, the incoming direction, the normal (0, 0,
// normalZ), the seed, the transmission and the directory string at byte 2000.
void FillBlock(double* block, const double (&k)[3], double normalZ, double seed, double transmission,
               const std::string& dir);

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
