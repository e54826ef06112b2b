// The frame of one scatter call: what happens before the tables are needed,
// and the table choice and sampling that finish the call once they are.
#pragma once

#include <cmath>
#include <cstdint>

#include "plugin/DataBlock.h"
#include "scatter/ChooseScatterTable.h"
#include "scatter/HostRandom.h"
#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"
#include "scatter/ScatterFrame.h"
#include "scatter/SampleScatterDirection.h"
#include "scatter/ScatterObserver.h"
#include "tables/ScatterTable.h"

namespace tqln {

constexpr int kCallSucceeded = 0;
constexpr int kCallFailed = -1;

// Surfaces whose normal is further than this from the z axis are refused.
constexpr double kMinNormalZ = 0.9999999;

// Slot 16 truncated toward zero to a signed 64-bit integer, low 32 bits taken
// unsigned. NaN, infinities and integer parts outside [-2^63, 2^63) give 0.
inline std::uint32_t SeedFromSlot(double value) {
  // The range test rejects NaN too; inside it the conversion is defined.
  if (!(value >= -0x1p63 && value < 0x1p63)) return 0;
  const auto truncated = static_cast<std::int64_t>(value);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncated));
}

// Transmissions outside (0, 1] become 1; NaN passes unchanged.
inline double ClampTransmission(double t) {
  if (t <= 0 || t > 1) return 1.0;
  return t;
}

struct CallState {
  HostRandom random;
  RayFrame ray;
};

// Seeds, reports the transmission, reads the ray and checks the surface.
// False when the surface normal does not lie along z.
inline bool BeginScatterCall(double* block, CallState& call) {
  call.random.Seed(SeedFromSlot(block[kSlotSeed]));
  const double t = ClampTransmission(block[kSlotUserTransmission]);
  // Both are written before any check, so every call sets them.
  block[kSlotAlwaysOne] = 1.0;
  block[kSlotTransmission] = t;

  call.ray = MakeRayFrame(block[kSlotDirectionX], block[kSlotDirectionY], block[kSlotDirectionZ],
                          block[kSlotNormalX], block[kSlotNormalY], block[kSlotNormalZ]);
  const RayFrame& ray = call.ray;
  // Written as "less than" so that a NaN normal passes: the check refuses
  // only normals known to lie off the z axis. Such a call goes on, loading
  // the set if it is the first, and ends in the sampler, where no side
  // product with a NaN normal is finite.
  return !(std::fabs(ray.nz) < kMinNormalZ);
}

// Chooses a table, draws the direction and writes it into slots 4, 5, 6.
// Every path that fails leaves those slots as they came in.
template <class Observer>
int FinishScatterCall(double* block, CallState& call, const ScatterTableSet& tables,
                      Observer& observer) {
  const RayFrame& ray = call.ray;
  const Incidence incidence = ClassifyIncidence(ray.l, ray.m, ray.n);
  if constexpr (Observer::kEnabled) observer.OnIncidence(incidence);
  const int number = ChooseScatterTable(incidence, call.random, observer);
  if (number == kNoTable) return kCallFailed;
  const ScatterTable table = TableAt(tables, TablePositionInRange(number));
  double direction[3];
  if (!SampleScatterDirection(table, incidence, ray, call.random, direction, observer)) {
    return kCallFailed;
  }
  block[kSlotDirectionX] = direction[0];
  block[kSlotDirectionY] = direction[1];
  block[kSlotDirectionZ] = direction[2];
  return kCallSucceeded;
}

}  // namespace tqln
