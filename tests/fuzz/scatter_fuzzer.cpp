// libFuzzer target of the scatter call.
//
// Every input is decoded into one data block of exactly 300 doubles (the ray,
// the normal, the seed, the transmission and the table root string, with NaN,
// infinities, subnormals, huge values and non-unit vectors well represented),
// into changes to the table contents, and into a choice of table set on disk.
// The block is then run three ways, each checked against the calling contract:
//
//  - through the library's own frame (BeginScatterCall, FinishScatterCall) on
//    an in-memory table set that the input has altered, so that table contents
//    are fuzzed at full speed;
//  - through the exported UserScatterDefinition, as the host calls it. The
//    export loads its table set once per process; that load is made from the
//    well-formed set before the first input, after calls naming each broken set
//    have failed, so that every input's outcome depends on that input alone;
//  - through the loader (CopyTableRoot, LoadScatterTables) on the directory the
//    input names: a well-formed set, one of the broken or hostile sets, a set
//    with one file written from the input, or raw bytes. When that load
//    succeeds, the block is run on the loaded set as well.
//
// Any broken contract aborts with the slots involved, which libFuzzer reports
// as a crash with the input that caused it. A call that does not end is
// caught by libFuzzer's -timeout.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "host/DataBlock.h"
#include "host/TableFile.h"
#include "plugin/DataBlock.h"
#include "plugin/ScatterCall.h"
#include "plugin/TQLN7316.h"
#include "scatter/Angles.h"
#include "scatter/ScatterObserver.h"
#include "tables/LoadScatterTables.h"
#include "tables/ScatterTable.h"
#include "tables/TableNumber.h"
#include "tables/TablePath.h"
#include "tests/robust/HostileTableSets.h"
#include "tests/support/TableSetWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace tqln;
using test::Breakage;

// An incoming direction whose squared length is this close to 1 counts as a
// unit vector; for those the scattered direction must be unit within
// kUnitTolerance.
constexpr double kUnitInputTolerance = 1e-12;
constexpr double kUnitTolerance = 1e-9;
// cos(25 degrees): incidences further from +z lie beyond the table grid.
constexpr double kGridEdgeCosine = 0.90630778703665;
constexpr double kGridEdgeMargin = 1e-9;
// The table that the broken sets break.
constexpr int kBrokenNumber = 305;
constexpr int kMaxAzimuthPatches = 3;
constexpr std::size_t kMaxFuzzFileBytes = kTableFileBytes + 4096;
constexpr std::size_t kMaxOverlayBytes = 64;
constexpr int kMaxOverlays = 4;

constexpr std::uint64_t kSentinelBits = 0x7FF4A5A5A5A50000ull;  // a signalling NaN, numbered per slot

// ---- special values ---------------------------------------------------

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::uint64_t Bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

float FloatFromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

bool SameBits(double a, double b) { return Bits(a) == Bits(b); }

// Values that sit on the edges the frame, the choice and the sampler test.
constexpr double kEdgeValues[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 0.9999999, -0.9999999, 0.99999989, -0.99999989,
    0.90630778703665, 0.9396926207859084, 0.001, 1e-3, 25.0, 51.0, 50.999999999, 90.0, 180.0,
    360.0, 0.42261826174069944, 0x1p63, -0x1p63, 0x1p64, 0x1p32, 4294967295.0, 7.9, -7.9,
    1.0000000000000002, 0.9999999999999999, 100.0, 1e-300,
};

double FuzzDouble(FuzzedDataProvider& in) {
  const bool negative = in.ConsumeBool();
  const double sign = negative ? -1.0 : 1.0;
  switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
      return in.ConsumeFloatingPointInRange<double>(-2.0, 2.0);
    case 1:  // quiet NaN with a payload
      return FromBits((negative ? 0xFFF8000000000000ull : 0x7FF8000000000000ull) |
                      (in.ConsumeIntegral<std::uint64_t>() & 0x0007FFFFFFFFFFFFull));
    case 2:  // signalling NaN (payload never zero)
      return FromBits((negative ? 0xFFF0000000000001ull : 0x7FF0000000000001ull) |
                      (in.ConsumeIntegral<std::uint64_t>() & 0x0007FFFFFFFFFFFFull));
    case 3:
      return sign * std::numeric_limits<double>::infinity();
    case 4:  // subnormal
      return sign * FromBits(1 + (in.ConsumeIntegral<std::uint64_t>() & 0x000FFFFFFFFFFFFEull));
    case 5: {  // huge
      constexpr double kHuge[] = {std::numeric_limits<double>::max(), 1e308, 1e300, 1e200, 1e20, 0x1p1023};
      return sign * kHuge[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kHuge) - 1)];
    }
    case 6:
      return sign * kEdgeValues[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdgeValues) - 1)];
    case 7:  // one ulp around an edge value
      return std::nextafter(kEdgeValues[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdgeValues) - 1)],
                            negative ? -INFINITY : INFINITY);
    case 8:
      return FromBits(in.ConsumeIntegral<std::uint64_t>());
    case 9:
      return static_cast<double>(in.ConsumeIntegral<std::int64_t>());
    case 10:
      return in.ConsumeFloatingPoint<double>();
    default:
      return sign * (in.ConsumeBool() ? std::numeric_limits<double>::min()
                                      : std::numeric_limits<double>::denorm_min());
  }
}

float FuzzFloat(FuzzedDataProvider& in) {
  const float sign = in.ConsumeBool() ? -1.0f : 1.0f;
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      return in.ConsumeFloatingPointInRange<float>(-720.0f, 720.0f);
    case 1:
      return FloatFromBits(0x7FC00000u | (in.ConsumeIntegral<std::uint32_t>() & 0x803FFFFFu));
    case 2:
      return sign * std::numeric_limits<float>::infinity();
    case 3:
      return sign * std::numeric_limits<float>::max();
    case 4:
      return sign * FloatFromBits(1 + (in.ConsumeIntegral<std::uint32_t>() & 0x007FFFFEu));
    case 5:
      return FloatFromBits(in.ConsumeIntegral<std::uint32_t>());
    default:
      return sign * in.ConsumeFloatingPointInRange<float>(0.0f, 1e7f);
  }
}

// ---- the data block ---------------------------------------------------

struct Block {
  double slot[kDataBlockSlots];
};

void FillSentinels(Block& block) {
  for (int s = 0; s < kDataBlockSlots; ++s) block.slot[s] = FromBits(kSentinelBits + static_cast<unsigned>(s));
}

void DecodeDirection(FuzzedDataProvider& in, double& l, double& m, double& n) {
  const double deg = kRadiansPerDegree;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {  // a unit vector, mostly inside the grid
      const double theta = in.ConsumeFloatingPointInRange<double>(0.0, in.ConsumeBool() ? 26.0 : 180.0) * deg;
      const double phi = in.ConsumeFloatingPointInRange<double>(0.0, 360.0) * deg;
      l = std::sin(theta) * std::cos(phi);
      m = std::sin(theta) * std::sin(phi);
      n = std::cos(theta);
      return;
    }
    case 1: {  // along an axis
      constexpr double kAxes[][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
      const auto& axis = kAxes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kAxes) - 1)];
      l = axis[0];
      m = axis[1];
      n = axis[2];
      return;
    }
    case 2: {  // a unit vector scaled
      const double theta = in.ConsumeFloatingPointInRange<double>(0.0, 26.0) * deg;
      const double phi = in.ConsumeFloatingPointInRange<double>(0.0, 360.0) * deg;
      const double scale = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(0.0, 3.0) : FuzzDouble(in);
      l = scale * std::sin(theta) * std::cos(phi);
      m = scale * std::sin(theta) * std::sin(phi);
      n = scale * std::cos(theta);
      return;
    }
    case 3:  // a unit vector with one component replaced
      DecodeDirection(in, l, m, n);
      (in.ConsumeBool() ? l : in.ConsumeBool() ? m : n) = FuzzDouble(in);
      return;
    default:
      l = FuzzDouble(in);
      m = FuzzDouble(in);
      n = FuzzDouble(in);
      return;
  }
}

void DecodeNormal(FuzzedDataProvider& in, double& nx, double& ny, double& nz) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      nx = ny = 0;
      nz = in.ConsumeBool() ? 1.0 : -1.0;
      return;
    case 1: {  // slightly tilted, around the surface check's threshold
      nx = in.ConsumeFloatingPointInRange<double>(-1e-3, 1e-3);
      ny = in.ConsumeFloatingPointInRange<double>(-1e-3, 1e-3);
      const double z = std::sqrt(1 - nx * nx - ny * ny);
      nz = in.ConsumeBool() ? z : -z;
      return;
    }
    case 2:
      nx = FuzzDouble(in);
      ny = FuzzDouble(in);
      nz = in.ConsumeBool() ? 1.0 : FuzzDouble(in);
      return;
    default:
      nx = FuzzDouble(in);
      ny = FuzzDouble(in);
      nz = FuzzDouble(in);
      return;
  }
}

// ---- table sets on disk -----------------------------------------------

enum DirectoryKind {
  kGoodSet,
  kBrokenSets,                                  // one per breakage
  kHostileSets = kBrokenSets + 7,               // one per hostile contents
  kFuzzFileSet = kHostileSets + 20,             // well-formed set with one file from the input
  kRawBytes,                                    // up to 400 bytes from the input
  kLongString,                                  // around the 379-character limit
  kNoSuchDirectory,
  kDirectoryKinds,
};

struct Fixture {
  test::TempDir dir;
  fs::path good, fuzzSet, missing;
  std::vector<fs::path> broken;
  std::vector<bool> brokenLoads;
  std::vector<fs::path> hostile;
  int fuzzFilePosition = -1;  // the table of fuzzSet that is a file of its own just now

  ScatterTableSet base;     // the well-formed set, as loaded
  ScatterTableSet fuzzed;   // base with the input's changes
  ScatterTableSet loaded;   // whatever the input's directory loads

  Fixture();
};

Fixture* gFixture = nullptr;

void SetRoot(Block& block, const char* bytes, std::size_t size) { host::WriteTableRootBytes(block.slot, bytes, size); }

// The path and its NUL only: whatever the input left after it stays, to show
// that nothing past the NUL is read.
void SetRoot(Block& block, const fs::path& path) {
  const std::string root = path.string();
  SetRoot(block, root.c_str(), root.size() + 1);
}

int InternalCall(double* block, const ScatterTableSet& set) {
  CallState call;
  if (!BeginScatterCall(block, call)) return kCallFailed;
  NoObserver observer;
  return FinishScatterCall(block, call, set, observer);
}

[[noreturn]] void Fail(const char* path, const char* what, const Block& before, const Block& after, int result) {
  std::fprintf(stderr, "\n*** %s call: %s (result %d)\n", path, what, result);
  for (const int s : {4, 5, 6, 7, 8, 9, 10, 12, 16, 51}) {
    std::fprintf(stderr, "  slot %2d: in %-24.17g (%016llx)  out %-24.17g (%016llx)\n", s, before.slot[s],
                 static_cast<unsigned long long>(Bits(before.slot[s])), after.slot[s],
                 static_cast<unsigned long long>(Bits(after.slot[s])));
  }
  std::abort();
}

// The calling contract, checked on the block before and after one call.
void CheckCall(const char* path, const Block& before, const Block& after, int result) {
  if (result != kCallSucceeded && result != kCallFailed) Fail(path, "result neither 0 nor -1", before, after, result);
  if (!SameBits(after.slot[kSlotAlwaysOne], 1.0)) Fail(path, "slot 10 is not 1.0", before, after, result);
  const double t = before.slot[kSlotUserTransmission];
  const double reported = (t <= 0 || t > 1) ? 1.0 : t;  // NaN passes unchanged
  if (!SameBits(after.slot[kSlotTransmission], reported)) Fail(path, "slot 12 is not the clamped transmission", before, after, result);
  for (int s = 0; s < kDataBlockSlots; ++s) {
    if (s == kSlotDirectionX || s == kSlotDirectionY || s == kSlotDirectionZ || s == kSlotAlwaysOne ||
        s == kSlotTransmission)
      continue;
    if (!SameBits(after.slot[s], before.slot[s])) Fail(path, ("slot " + std::to_string(s) + " changed").c_str(), before, after, result);
  }
  const double l = before.slot[kSlotDirectionX], m = before.slot[kSlotDirectionY], n = before.slot[kSlotDirectionZ];
  const double nx = before.slot[kSlotNormalX], ny = before.slot[kSlotNormalY], nz = before.slot[kSlotNormalZ];
  if (result == kCallFailed) {
    for (int s = kSlotDirectionX; s <= kSlotDirectionZ; ++s)
      if (!SameBits(after.slot[s], before.slot[s])) Fail(path, "-1 with slots 4, 5, 6 changed", before, after, result);
    return;
  }
  // Calls that can't succeed: a surface off the z axis, an incidence beyond the grid.
  if (std::fabs(nz) < kMinNormalZ) Fail(path, "0 for a surface off the z axis", before, after, result);
  if (n < kGridEdgeCosine - kGridEdgeMargin) Fail(path, "0 for an incidence beyond 25 degrees", before, after, result);
  const double x = after.slot[kSlotDirectionX], y = after.slot[kSlotDirectionY], z = after.slot[kSlotDirectionZ];
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) Fail(path, "0 with a non-finite direction", before, after, result);
  // The side test as the sampler makes it; exactly 0 is accepted.
  if (!(y * ny + x * nx + z * nz >= 0)) Fail(path, "0 with a direction behind the normal", before, after, result);
  const double incoming = l * l + m * m + n * n;
  if (std::fabs(incoming - 1) <= kUnitInputTolerance) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(std::fabs(length - 1) <= kUnitTolerance)) Fail(path, "0 with a non-unit direction for a unit ray", before, after, result);
  }
}

void LinkWellFormedFile(const Fixture& f, int position) {
  const int number = TableNumberAt(position);
  const fs::path link = test::TablePathFor(f.fuzzSet, number);
  fs::remove(link);
  fs::create_symlink(test::TablePathFor(f.good, number), link);
}

Fixture::Fixture() {
  good = dir.path() / "good";
  test::WriteWellFormedSet(good);
  for (const test::BreakageCase& c : test::AllBreakages()) {
    broken.push_back(dir.path() / ("broken-" + std::to_string(broken.size())));
    brokenLoads.push_back(c.loads);
    test::WriteBrokenSet(broken.back(), c.breakage, kBrokenNumber);
  }
  for (const test::HostileContents& c : test::AllHostileContents()) {
    hostile.push_back(dir.path() / ("hostile-" + std::to_string(hostile.size())));
    test::WriteTableSet(hostile.back(), c.table);
  }
  if (broken.size() != kHostileSets - kBrokenSets || hostile.size() != kFuzzFileSet - kHostileSets) {
    std::fprintf(stderr, "the directory kinds do not match the hostile sets\n");
    std::abort();
  }
  fuzzSet = dir.path() / "fuzz";
  fs::create_directories(fuzzSet / "ZEV");
  for (int p = 0; p < kTableCount; ++p) LinkWellFormedFile(*this, p);
  missing = dir.path() / "no-such-directory";
  if (!LoadScatterTables(good.c_str(), base)) {
    std::fprintf(stderr, "the well-formed set does not load\n");
    std::abort();
  }
  fuzzed = base;

  // The export's one load: first every broken set must fail and leave the
  // set unloaded, then the well-formed set loads for the rest of the run.
  Block before;
  FillSentinels(before);
  before.slot[kSlotDirectionX] = before.slot[kSlotDirectionY] = 0;
  before.slot[kSlotDirectionZ] = 1;
  before.slot[kSlotNormalX] = before.slot[kSlotNormalY] = 0;
  before.slot[kSlotNormalZ] = 1;
  before.slot[kSlotSeed] = 1;
  before.slot[kSlotUserTransmission] = 0.5;
  for (std::size_t i = 0; i <= broken.size(); ++i) {
    const bool last = i == broken.size();
    if (!last && brokenLoads[i]) continue;
    SetRoot(before, last ? good : broken[i]);
    Block after = before;
    const int result = UserScatterDefinition(after.slot);
    CheckCall("first export", before, after, result);
    if (result != (last ? kCallSucceeded : kCallFailed)) {
      std::fprintf(stderr, "the export's first load gave %d for %s\n", result, (last ? good : broken[i]).c_str());
      std::abort();
    }
  }
}

// Writes table `position` of the fuzz set from the input: the well-formed
// bytes, cut or extended, with a few stretches overwritten. Returns its size.
std::size_t WriteFuzzFile(FuzzedDataProvider& in, Fixture& f, int position) {
  if (f.fuzzFilePosition >= 0 && f.fuzzFilePosition != position) LinkWellFormedFile(f, f.fuzzFilePosition);
  f.fuzzFilePosition = position;
  std::vector<char> bytes(kTableFileBytes);
  const ScatterTable good = TableAt(f.base, position);
  std::memcpy(bytes.data(), good.polar, kPolarRowBytes);
  std::memcpy(bytes.data() + kPolarRowBytes, &good.scalar, kScalarBytes);
  std::memcpy(bytes.data() + kPolarRowBytes + kScalarBytes, good.azimuth, kAzimuthGridBytes);
  constexpr std::size_t kSizes[] = {kTableFileBytes, kTableFileBytes - 1, 0, kPolarRowBytes,
                                    kPolarRowBytes + kScalarBytes, kTableFileBytes + 1};
  const int sizeKind = in.ConsumeIntegralInRange<int>(0, std::size(kSizes));
  const std::size_t size = sizeKind < static_cast<int>(std::size(kSizes))
                               ? kSizes[sizeKind]
                               : in.ConsumeIntegralInRange<std::size_t>(0, kMaxFuzzFileBytes);
  bytes.resize(size, '\x5a');
  if (in.ConsumeBool()) {  // a polar row of special values
    for (int k = 0; k < kPolarQuantileCount && (k + 1) * sizeof(double) <= size; ++k) {
      const double v = FuzzDouble(in);
      std::memcpy(bytes.data() + k * sizeof(double), &v, sizeof v);
    }
  }
  const int overlays = in.ConsumeIntegralInRange<int>(0, kMaxOverlays);
  for (int i = 0; i < overlays && size > 0; ++i) {
    const std::size_t offset = in.ConsumeIntegralInRange<std::size_t>(0, size - 1);
    const std::vector<unsigned char> stretch = in.ConsumeBytes<unsigned char>(std::min(kMaxOverlayBytes, size - offset));
    if (!stretch.empty()) std::memcpy(bytes.data() + offset, stretch.data(), stretch.size());
  }
  const fs::path path = test::TablePathFor(f.fuzzSet, TableNumberAt(position));
  fs::remove(path);  // the symlink, not the well-formed file behind it
  std::string reason;
  if (!host::WriteFileBytes(path, bytes, reason)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
    std::abort();
  }
  return size;
}

struct RootChoice {
  int kind;
  // For kFuzzFileSet: which file was written, and how long it is.
  int fuzzPosition = -1;
  std::size_t fuzzSize = 0;
};

RootChoice DecodeRoot(FuzzedDataProvider& in, Fixture& f, Block& block) {
  // Three inputs in four name the well-formed set, which costs no load: the
  // other kinds read up to 2.6 MB each and would slow the whole run down.
  const bool wellFormed = in.ConsumeIntegralInRange<int>(0, 3) != 0;
  RootChoice choice{wellFormed ? kGoodSet : in.ConsumeIntegralInRange<int>(kGoodSet + 1, kDirectoryKinds - 1)};
  const int kind = choice.kind;
  if (kind == kGoodSet) {
    SetRoot(block, f.good);
  } else if (kind < kHostileSets) {
    SetRoot(block, f.broken[kind - kBrokenSets]);
  } else if (kind < kFuzzFileSet) {
    SetRoot(block, f.hostile[kind - kHostileSets]);
  } else if (kind == kFuzzFileSet) {
    choice.fuzzPosition = in.ConsumeIntegralInRange<int>(0, kTableCount - 1);
    choice.fuzzSize = WriteFuzzFile(in, f, choice.fuzzPosition);
    SetRoot(block, f.fuzzSet);
  } else if (kind == kRawBytes) {
    const std::vector<char> raw = in.ConsumeBytes<char>(in.ConsumeIntegralInRange<std::size_t>(0, kTableRootBytes));
    SetRoot(block, raw.data(), raw.size());
  } else if (kind == kLongString) {
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(kMaxTableRootLength - 20, kTableRootBytes);
    std::string root = f.good.string();
    while (root.size() < length) root += '/';
    root.resize(length);
    SetRoot(block, root.c_str(), std::min(root.size() + 1, kTableRootBytes));
  } else {
    SetRoot(block, f.missing);
  }
  return choice;
}

// ---- in-memory table changes ------------------------------------------

struct TableChanges {
  bool any = false;
  std::vector<int> azimuthRows;  // rows changed in every table
};

void ChangeTables(FuzzedDataProvider& in, Fixture& f, TableChanges& changes) {
  // Which tables: all of them, or one.
  const int only = in.ConsumeIntegralInRange<int>(-1, kTableCount - 1);
  auto each = [&](auto&& change) {
    for (int p = 0; p < kTableCount; ++p)
      if (only < 0 || only == p) change(p);
  };
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      break;
    case 1: {
      const double v = FuzzDouble(in);
      each([&](int p) { std::fill(std::begin(f.fuzzed.polar[p]), std::end(f.fuzzed.polar[p]), v); });
      changes.any = true;
      break;
    }
    case 2: {
      const double slope = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-2.0, 2.0) : FuzzDouble(in);
      const double offset = in.ConsumeBool() ? 0.0 : FuzzDouble(in);
      each([&](int p) {
        for (int k = 0; k < kPolarQuantileCount; ++k) f.fuzzed.polar[p][k] = offset + slope * k;
      });
      changes.any = true;
      break;
    }
    case 3: {
      PolarRow row;
      for (double& v : row) v = FuzzDouble(in);
      each([&](int p) { std::memcpy(f.fuzzed.polar[p], row, sizeof row); });
      changes.any = true;
      break;
    }
    case 4: {
      const int entries = in.ConsumeIntegralInRange<int>(1, 4);
      for (int i = 0; i < entries; ++i) {
        const int k = in.ConsumeIntegralInRange<int>(0, kPolarQuantileCount - 1);
        const double v = FuzzDouble(in);
        each([&](int p) { f.fuzzed.polar[p][k] = v; });
      }
      changes.any = true;
      break;
    }
    default:  // the well-formed row reversed: decreasing
      each([&](int p) { std::reverse(std::begin(f.fuzzed.polar[p]), std::end(f.fuzzed.polar[p])); });
      changes.any = true;
      break;
  }
  const int patches = in.ConsumeIntegralInRange<int>(0, kMaxAzimuthPatches);
  for (int i = 0; i < patches; ++i) {
    const int row = in.ConsumeIntegralInRange<int>(0, kLastAzimuthRow);
    changes.azimuthRows.push_back(row);
    changes.any = true;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        const float v = FuzzFloat(in);
        each([&](int p) { std::fill(std::begin(f.fuzzed.azimuth[p][row]), std::end(f.fuzzed.azimuth[p][row]), v); });
        break;
      }
      case 1: {
        const float slope = FuzzFloat(in), offset = FuzzFloat(in);
        each([&](int p) {
          for (int c = 0; c < kAzimuthColumnCount; ++c) f.fuzzed.azimuth[p][row][c] = offset + slope * static_cast<float>(c);
        });
        break;
      }
      case 2: {
        float values[kAzimuthColumnCount];
        for (float& v : values) v = FloatFromBits(in.ConsumeIntegral<std::uint32_t>());
        each([&](int p) { std::memcpy(f.fuzzed.azimuth[p][row], values, sizeof values); });
        break;
      }
      default: {
        const int column = in.ConsumeIntegralInRange<int>(0, kAzimuthColumnCount - 1);
        const float v = FuzzFloat(in);
        each([&](int p) { f.fuzzed.azimuth[p][row][column] = v; });
        break;
      }
    }
  }
}

void UndoTableChanges(Fixture& f, const TableChanges& changes) {
  if (!changes.any) return;
  std::memcpy(f.fuzzed.polar, f.base.polar, sizeof f.base.polar);
  for (const int row : changes.azimuthRows)
    for (int p = 0; p < kTableCount; ++p)
      std::memcpy(f.fuzzed.azimuth[p][row], f.base.azimuth[p][row], sizeof f.base.azimuth[p][row]);
}

// ---- the loader on the input's directory ------------------------------

void CheckLoad(const Fixture& f, const RootChoice& choice, const Block& before, bool copied, bool loaded) {
  // The root string: refused without a NUL in its 400 bytes or when longer than 379.
  const char* bytes = reinterpret_cast<const char*>(before.slot) + kTableRootOffset;
  const std::size_t length = strnlen(bytes, kTableRootBytes);
  const bool shouldCopy = length <= kMaxTableRootLength;
  if (copied != shouldCopy) {
    std::fprintf(stderr, "*** root of %zu characters %s\n", length, copied ? "accepted" : "refused");
    std::abort();
  }
  bool shouldLoad = loaded;  // raw strings may name anything
  if (choice.kind >= kBrokenSets && choice.kind < kHostileSets) shouldLoad = f.brokenLoads[choice.kind - kBrokenSets];
  if (choice.kind >= kHostileSets && choice.kind < kFuzzFileSet) shouldLoad = true;
  if (choice.kind == kFuzzFileSet) shouldLoad = choice.fuzzSize >= kTableFileBytes;
  if (choice.kind == kNoSuchDirectory || choice.kind == kLongString) shouldLoad = copied && choice.kind == kLongString;
  if (loaded != shouldLoad) {
    std::fprintf(stderr, "*** directory kind %d %s\n", choice.kind, loaded ? "loaded" : "failed to load");
    std::abort();
  }
}

void CheckFuzzFileLoaded(const Fixture& f, const RootChoice& choice) {
  // The file's first 74,460 bytes land in the table, the rest is ignored.
  const fs::path path = test::TablePathFor(f.fuzzSet, TableNumberAt(choice.fuzzPosition));
  std::vector<unsigned char> head(kTableFileBytes);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  const bool read = file != nullptr && std::fread(head.data(), 1, head.size(), file) == head.size();
  if (file != nullptr) std::fclose(file);
  const ScatterTable table = TableAt(f.loaded, choice.fuzzPosition);
  if (!read || std::memcmp(head.data(), table.polar, kPolarRowBytes) != 0 ||
      std::memcmp(head.data() + kPolarRowBytes, &table.scalar, kScalarBytes) != 0 ||
      std::memcmp(head.data() + kPolarRowBytes + kScalarBytes, table.azimuth, kAzimuthGridBytes) != 0) {
    std::fprintf(stderr, "*** table %d loaded other bytes than its file holds\n", TableNumberAt(choice.fuzzPosition));
    std::abort();
  }
}

}  // namespace

namespace {

// Outcomes per path, printed at exit with TQLN_FUZZ_STATS=1 in the
// environment: a check that never sees a 0 proves nothing.
struct Outcomes {
  long succeeded[3] = {};
  long failed[3] = {};
  void Count(int path, int result) { (result == kCallSucceeded ? succeeded : failed)[path]++; }
};
Outcomes gOutcomes;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFixture = new Fixture;  // lives for the process
  std::atexit([] {
    delete gFixture;
    if (std::getenv("TQLN_FUZZ_STATS") != nullptr) {
      const char* names[] = {"internal", "exported", "loaded"};
      for (int p = 0; p < 3; ++p)
        std::fprintf(stderr, "%s: %ld returned 0, %ld returned -1\n", names[p], gOutcomes.succeeded[p], gOutcomes.failed[p]);
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = *gFixture;
  FuzzedDataProvider in(data, size);

  Block before;
  FillSentinels(before);
  if (in.ConsumeBool()) std::memset(reinterpret_cast<char*>(before.slot) + kTableRootOffset, 0xA5, kTableRootBytes);
  DecodeDirection(in, before.slot[kSlotDirectionX], before.slot[kSlotDirectionY], before.slot[kSlotDirectionZ]);
  DecodeNormal(in, before.slot[kSlotNormalX], before.slot[kSlotNormalY], before.slot[kSlotNormalZ]);
  before.slot[kSlotSeed] = in.ConsumeBool() ? static_cast<double>(in.ConsumeIntegral<std::uint32_t>()) : FuzzDouble(in);
  before.slot[kSlotUserTransmission] = FuzzDouble(in);
  const RootChoice root = DecodeRoot(in, f, before);
  TableChanges changes;
  ChangeTables(in, f, changes);

  // A ray that is not a unit vector can make a call run through all its
  // restarts, a million attempts; such a block runs on one path only, the
  // export when the tables are the well-formed ones, the library's frame on
  // the changed tables otherwise. A unit ray runs on both, and without table
  // changes the two must agree bit for bit.
  const double l = before.slot[kSlotDirectionX], m = before.slot[kSlotDirectionY], n = before.slot[kSlotDirectionZ];
  const bool unitRay = std::fabs(l * l + m * m + n * n - 1) <= kUnitInputTolerance;
  Block internal = before;
  int internalResult = kCallFailed;
  if (unitRay || changes.any) {
    internalResult = InternalCall(internal.slot, f.fuzzed);
    CheckCall("internal", before, internal, internalResult);
    gOutcomes.Count(0, internalResult);
  }
  if (unitRay || !changes.any) {
    Block exported = before;
    const int exportedResult = UserScatterDefinition(exported.slot);
    CheckCall("exported", before, exported, exportedResult);
    gOutcomes.Count(1, exportedResult);
    if (unitRay && !changes.any &&
        (exportedResult != internalResult || std::memcmp(&exported, &internal, sizeof exported) != 0))
      Fail("exported", "differs from the library's own functions", internal, exported, exportedResult);
  }

  if (root.kind != kGoodSet) {
    char copy[kTableRootBytes];
    const bool copied = CopyTableRoot(before.slot, copy);
    const bool loaded = copied && LoadScatterTables(copy, f.loaded);
    CheckLoad(f, root, before, copied, loaded);
    if (loaded) {
      if (root.kind == kFuzzFileSet) CheckFuzzFileLoaded(f, root);
      Block fromDisk = before;
      const int loadedResult = InternalCall(fromDisk.slot, f.loaded);
      CheckCall("loaded", before, fromDisk, loadedResult);
      gOutcomes.Count(2, loadedResult);
    }
  }
  UndoTableChanges(f, changes);
  return 0;
}
