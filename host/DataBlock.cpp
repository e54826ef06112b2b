/*
 * Lays out the input of a plug-in call in one array of doubles. FillBlock zeroes the array and
 * then writes the slots, which the constructor does once; later setters overwrite only their own
 * slots. The table root is text inside that same array, so it is reached by byte offset and not by
 * slot.
 */
#include "host/DataBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scatter/Angles.h"
#include "tables/TablePath.h"

namespace tqln::host {

void IncidenceDirection(double thetaDeg, double phiDeg, double (&k)[3]) {
  const double t = thetaDeg * kRadiansPerDegree, p = phiDeg * kRadiansPerDegree;
  k[0] = std::sin(t) * std::cos(p);
  k[1] = std::sin(t) * std::sin(p);
  k[2] = std::cos(t);
}

bool SetTableRoot(double* block, const std::string& root) {
  char* bytes = reinterpret_cast<char*>(block) + kTableRootOffset;
  std::memset(bytes, 0, kTableRootBytes);
  // A root of exactly kTableRootBytes is refused too, since no byte would be left for the NUL.
  if (root.size() >= kTableRootBytes) return false;
  std::memcpy(bytes, root.data(), root.size());
  return true;
}

void WriteTableRootBytes(double* block, const char* bytes, std::size_t size) {
  if (size == 0) return;  // nothing to copy, and bytes may be null
  // Bytes past size keep what an earlier fill left there, so a shorter unterminated string runs on
  // into them.
  std::memcpy(reinterpret_cast<char*>(block) + kTableRootOffset, bytes, std::min(size, kTableRootBytes));
}

void FillBlock(double* block, const double (&k)[3], double normalZ, double seed, double transmission,
               const std::string& root) {
  std::memset(block, 0, kDataBlockSlots * sizeof(double));
  block[kSlotDirectionX] = k[0];
  block[kSlotDirectionY] = k[1];
  block[kSlotDirectionZ] = k[2];
  block[kSlotNormalZ] = normalZ;
  block[kSlotSeed] = seed;
  block[kSlotUserTransmission] = transmission;
  SetTableRoot(block, root);
}

DataBlock::DataBlock(const std::string& root) {
  const double alongZ[3] = {0, 0, 1};
  FillBlock(slot.data(), alongZ, 1.0, 0, 1.0, root);
}

DataBlock& DataBlock::Incidence(double thetaDeg, double phiDeg) {
  double k[3];
  IncidenceDirection(thetaDeg, phiDeg, k);
  return Ray(k[0], k[1], k[2]);
}

}  // namespace tqln::host
