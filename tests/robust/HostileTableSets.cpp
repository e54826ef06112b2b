/*
 * Builds table sets on disk, and table contents in memory, that tests use to see how a load and
 * the calls after it cope with bad input. Everything derives from one well-formed set: layout
 * damage is done by writing that set and then spoiling one path in it, while bad numbers are made
 * by replacing one part of table 101's contents and keeping the rest. The cases are handed out as
 * lists, so a test can loop over them and report each by name.
 */
#include "tests/robust/HostileTableSets.h"

#include <limits>
#include <stdexcept>

#include "tables/TableNumber.h"

namespace tqln::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();
constexpr float kFloatMax = std::numeric_limits<float>::max();
// 1,048,576 bytes, added to the full table length for the much longer file.
constexpr std::size_t kExtraBytes = 1 << 20;

// Replaces the polar row alone; scalar and azimuths stay those of table 101, so an odd result
// points at the polar values. The plain function pointer accepts only lambdas without captures.
TableContents WithPolar(double (*polar)(int k)) {
  TableContents table = WellFormedTable(kFirstTableNumber);
  for (int k = 0; k < kPolarQuantileCount; ++k) table.polar[k] = polar(k);
  return table;
}

TableContents WithAzimuth(float (*azimuth)(int row, int column)) {
  TableContents table = WellFormedTable(kFirstTableNumber);
  for (int r = 0; r < kAzimuthRowCount; ++r)
    for (int c = 0; c < kAzimuthColumnCount; ++c) table.At(r, c) = azimuth(r, c);
  return table;
}

}  // namespace

TableContents WellFormedTable(int number) {
  // From 0.05 degrees per percent for table 101 up to 0.39 for 507: every
  // table stays below 40 degrees, inside the grid rows and the cone limit.
  return LinearPolarTable(0.05 + 0.01 * TablePosition(number));
}

void WriteWellFormedSet(const std::filesystem::path& root) { WriteTableSet(root, WellFormedTable); }

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// A new kind of breakage needs an entry here as well as a case in Break.
const std::vector<BreakageCase>& AllBreakages() {
  static const std::vector<BreakageCase> cases = {
      {Breakage::kMissing, "missing", false},
      {Breakage::kShortByOneByte, "short by one byte", false},
      {Breakage::kEmpty, "empty", false},
      {Breakage::kMuchLonger, "much longer", true},
      {Breakage::kDirectory, "a directory", false},
      {Breakage::kTableDirIsFile, "ZEV a file", false},
      {Breakage::kRootIsFile, "root a file", false},
  };
  return cases;
}

void Break(const std::filesystem::path& root, Breakage breakage, int number) {
  namespace fs = std::filesystem;
  const fs::path file = TablePathFor(root, number);
  switch (breakage) {
    case Breakage::kMissing:
      fs::remove(file);
      return;
    case Breakage::kShortByOneByte:
      WriteTableFile(file, WellFormedTable(number), kTableFileBytes - 1);
      return;
    case Breakage::kEmpty:
      WriteTableFile(file, WellFormedTable(number), 0);
      return;
    case Breakage::kMuchLonger:
      WriteTableFile(file, WellFormedTable(number), kTableFileBytes + kExtraBytes);
      return;
    case Breakage::kDirectory:
      // The regular file has to go first, because a directory can't be created over it.
      fs::remove(file);
      fs::create_directory(file);
      return;
    case Breakage::kTableDirIsFile:
      // Takes all the tables with it, since they share this directory. Writing one table back does
      // not undo this or the next case; the whole set has to be written again.
      fs::remove_all(file.parent_path());
      WriteTableFile(file.parent_path(), WellFormedTable(number));
      return;
    case Breakage::kRootIsFile:
      fs::remove_all(root);
      WriteTableFile(root, WellFormedTable(number));
      return;
  }
  // Every case returns, so only a value outside the enumeration gets here. Throwing keeps a test
  // from going on with an undamaged set.
  throw std::logic_error("unknown breakage");
}

void WriteBrokenSet(const std::filesystem::path& root, Breakage breakage, int number) {
  WriteWellFormedSet(root);
  Break(root, breakage, number);
}

// The names also serve as keys: the contents test looks each one up among its expectations and
// fails if there is none, so a new or renamed entry needs its match there.
std::vector<HostileContents> AllHostileContents() {
  std::vector<HostileContents> all;
  TableContents allNaN;
  allNaN.polar.fill(kNaN);
  allNaN.scalar = kNaN;
  SetConstantAzimuth(allNaN, kFloatNaN);
  all.push_back({"all NaN", allNaN});
  all.push_back({"polar NaN", WithPolar([](int) { return kNaN; })});
  all.push_back({"polar +inf", WithPolar([](int) { return kInf; })});
  all.push_back({"polar -inf", WithPolar([](int) { return -kInf; })});
  all.push_back({"polar alternating infinities", WithPolar([](int k) { return k % 2 ? kInf : -kInf; })});
  all.push_back({"polar 1e300", WithPolar([](int) { return 1e300; })});
  all.push_back({"polar subnormal", WithPolar([](int) { return 4.9e-324; })});
  all.push_back({"polar negative", WithPolar([](int k) { return -0.2 * k; })});
  all.push_back({"polar decreasing", WithPolar([](int k) { return 20.0 - 0.2 * k; })});
  // Starts at 10, reaches zero at k = 50 and is negative from there on.
  all.push_back({"polar falling through zero", WithPolar([](int k) { return 10.0 - 0.2 * k; })});
  all.push_back({"polar all 51 degrees", WithPolar([](int) { return 51.0; })});
  all.push_back({"polar 51 to 180 degrees", WithPolar([](int k) { return 51.0 + 1.29 * k; })});
  all.push_back({"polar all 90 degrees", WithPolar([](int) { return 90.0; })});
  all.push_back({"polar all 180 degrees", WithPolar([](int) { return 180.0; })});
  all.push_back({"polar 1e6 degrees", WithPolar([](int k) { return 1e6 + k; })});
  // Row 7, column 200 gives 200,000 - 700,000 = -500,000, many turns away from a full circle.
  all.push_back({"azimuth far outside", WithAzimuth([](int r, int c) { return 1000.0f * c - 1e5f * r; })});
  all.push_back({"azimuth float max", WithAzimuth([](int, int c) { return c % 2 ? kFloatMax : -kFloatMax; })});
  all.push_back({"azimuth NaN", WithAzimuth([](int, int) { return kFloatNaN; })});
  all.push_back({"azimuth infinite", WithAzimuth([](int, int c) { return c % 2 ? kFloatInf : -kFloatInf; })});
  all.push_back({"azimuth decreasing", WithAzimuth([](int, int c) { return 360.0f - c; })});
  return all;
}

}  // namespace tqln::test
