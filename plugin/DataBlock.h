// The slots of the host's data block that the plug-in reads or writes.
#pragma once

namespace tqln {

constexpr int kSlotDirectionX = 4;  // l in, scattered x out
constexpr int kSlotDirectionY = 5;  // m in, scattered y out
constexpr int kSlotDirectionZ = 6;  // n in, scattered z out
constexpr int kSlotNormalX = 7;
constexpr int kSlotNormalY = 8;
constexpr int kSlotNormalZ = 9;
constexpr int kSlotAlwaysOne = 10;     // 1.0 on every call
constexpr int kSlotTransmission = 12;  // the clamped transmission, every call
constexpr int kSlotSeed = 16;
constexpr int kSlotUserTransmission = 51;  // the user parameter "Transmission"
// Slots 250 to 299 hold the table root directory string (bytes 2000 to 2399).
constexpr int kDataBlockSlots = 300;

}  // namespace tqln
