// The host's side of a call: the 300-double data block filled as the host
// fills it. Every program that calls the plug-in (the tool, the host
// stand-in, the tests, the fuzzer and the benchmarks) fills blocks here.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "plugin/DataBlock.h"

namespace tqln::host {

// Incoming direction of polar angle theta from +z and azimuth phi from +x,
// degrees: (sin theta cos phi, sin theta sin phi, cos theta).
void IncidenceDirection(double thetaDeg, double phiDeg, double (&k)[3]);

// Writes the table root string with its NUL at byte 2000 and clears the rest
// of bytes 2000 to 2399. False, with the region left cleared, when the string
// can't be terminated within those 400 bytes; a string of 380 to 399
// characters is written as it is, for the plug-in to refuse.
bool SetTableRoot(double* block, const std::string& root);

// Writes `size` bytes as they are from byte 2000 on, terminated or not, for
// callers that hand the plug-in a hostile string; at most the 400 bytes the
// string may use are written.
void WriteTableRootBytes(double* block, const char* bytes, std::size_t size);

// Fills all 300 slots: zeros, the incoming direction, the normal (0, 0,
// normalZ), the seed, the transmission and the table root string.
void FillBlock(double* block, const double (&k)[3], double normalZ, double seed, double transmission,
               const std::string& root);

// A block of exactly 300 doubles, filled for a ray along +z onto a +z
// surface, seed 0, transmission 1, with setters for the slots a caller
// changes.
struct DataBlock {
  std::array<double, kDataBlockSlots> slot{};

  explicit DataBlock(const std::string& root = "");
  double* data() { return slot.data(); }
  DataBlock& Ray(double l, double m, double n) {
    slot[kSlotDirectionX] = l;
    slot[kSlotDirectionY] = m;
    slot[kSlotDirectionZ] = n;
    return *this;
  }
  DataBlock& Normal(double nx, double ny, double nz) {
    slot[kSlotNormalX] = nx;
    slot[kSlotNormalY] = ny;
    slot[kSlotNormalZ] = nz;
    return *this;
  }
  DataBlock& Seed(double seed) {
    slot[kSlotSeed] = seed;
    return *this;
  }
  DataBlock& Transmission(double t) {
    slot[kSlotUserTransmission] = t;
    return *this;
  }
  // The incoming direction of polar angle theta and azimuth phi (degrees).
  DataBlock& Incidence(double thetaDeg, double phiDeg);
  std::array<double, 3> Direction() const { return {slot[kSlotDirectionX], slot[kSlotDirectionY], slot[kSlotDirectionZ]}; }
};

}  // namespace tqln::host
