// Table numbering: the 35 incidence nodes of the grid, their three-digit
// numbers and their positions in the set.
#pragma once

namespace tqln {

constexpr int kPolarNodeCount = 5;    // incidence polar angles 0, 5, ..., 20 degrees
constexpr int kAzimuthNodeCount = 7;  // folded incidence azimuths 0, 15, ..., 90 degrees
constexpr int kTableCount = kPolarNodeCount * kAzimuthNodeCount;
constexpr double kPolarNodeStep = 5.0;     // degrees between polar nodes
constexpr double kAzimuthNodeStep = 15.0;  // degrees between azimuth nodes
constexpr int kFirstTableNumber = 101;
constexpr int kLastTableNumber = 507;

// Number (i + 1) * 100 + (j + 1) of polar node i and azimuth node j.
constexpr bool IsTableNumber(int number) {
  const int polar = number / 100;
  const int azimuth = number % 100;
  return number >= kFirstTableNumber && number <= kLastTableNumber &&
         polar >= 1 && polar <= kPolarNodeCount && azimuth >= 1 &&
         azimuth <= kAzimuthNodeCount;
}

// Position 0..34 of a valid number: 7 * (number div 100 - 1) + (number mod 100 - 1).
constexpr int TablePosition(int number) {
  return kAzimuthNodeCount * (number / 100 - 1) + (number % 100 - 1);
}

// Position of every integer from the first to the last table number, -1 for
// those that number no table: one read instead of the divisions by 100 on
// every call.
struct TablePositionLookup {
  signed char position[kLastTableNumber - kFirstTableNumber + 1];
};

constexpr TablePositionLookup MakeTablePositionLookup() {
  TablePositionLookup lookup{};
  for (int number = kFirstTableNumber; number <= kLastTableNumber; ++number) {
    lookup.position[number - kFirstTableNumber] =
        static_cast<signed char>(IsTableNumber(number) ? TablePosition(number) : -1);
  }
  return lookup;
}

inline constexpr TablePositionLookup kTablePositionLookup = MakeTablePositionLookup();

// The position of `number`, or -1 if it is not a table number. `number`
// must lie between kFirstTableNumber and kLastTableNumber.
constexpr int TablePositionInRange(int number) {
  return kTablePositionLookup.position[number - kFirstTableNumber];
}

// Incidence angles of a valid number's node, in degrees.
constexpr double NodePolarAngle(int number) { return (number / 100 - 1) * kPolarNodeStep; }
constexpr double NodeAzimuthAngle(int number) { return (number % 100 - 1) * kAzimuthNodeStep; }

constexpr int TableNumberAt(int position) {
  return (position / kAzimuthNodeCount + 1) * 100 + position % kAzimuthNodeCount + 1;
}

}  // namespace tqln
