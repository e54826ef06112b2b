// Runs the same varied data blocks through two builds of the plug-in and
// reports every call whose return code or block differs in any bit. Used to
// show that a change made for speed leaves every result as it was. Calls
// with a garbage incoming direction are counted apart as well, with the time
// each build takes for them.
//
//   plugin_compare REFERENCE.so CANDIDATE.so [calls]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "bench/BenchSetup.h"
#include "plugin/DataBlock.h"
#include "tables/ScatterTable.h"
#include "host/DataBlock.h"
#include "host/PluginCopy.h"
#include "host/TableFile.h"
#include "host/TableShapes.h"
#include "host/TempDir.h"
#include "scatter/Angles.h"
#include "stats/Statistics.h"

namespace {

namespace fs = std::filesystem;
namespace host = tqln::host;
using ScatterFn = host::ScatterFn;

// A uniform double in [0, 1) from a well-mixed index.
double Uniform(std::uint64_t index) { return tqln::stats::MixedSeed(index) / 4294967296.0; }

// Tables whose polar rows reach past the cone limit, past the last grid row
// and below zero, so that every branch of the sampler is taken.
host::TableContents EdgeTable(int number) {
  host::TableContents table = host::LinearPolarTable(0.2 + 0.01 * (number % 100));
  for (int k = 0; k < tqln::kPolarQuantileCount; ++k) {
    double& p = table.polar[static_cast<std::size_t>(k)];
    if (number % 3 == 0 && k > 90) p = 40.0 + 2.5 * (k - 90);        // up to 65 degrees
    if (number % 4 == 0 && k < 3) p = -1.0 + k * 0.3;                // negative angles
    if (number % 5 == 0 && k > 95) p = 130.0 + 10 * (k - 95);        // back-scatter
  }
  for (int r = 0; r < tqln::kAzimuthRowCount; ++r)
    for (int c = 0; c < tqln::kAzimuthColumnCount; ++c) table.At(r, c) = static_cast<float>(c + 0.37 * std::sin(r + c));
  return table;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Incoming directions that can give no finite candidate: one component
// replaced by a value that overflows g, makes 1/g infinite, or is itself
// infinite or NaN. Some are refused by the table choice already, the others
// reach the sampler.
struct GarbageRay {
  int component;  // 0, 1, 2 for l, m, n; -1 for l = n = 0 with this m
  double value;
};
constexpr GarbageRay kGarbageRays[] = {
    {0, 1e200}, {0, -1e200}, {-1, 1.0}, {-1, -1.0}, {0, kInf}, {0, -kInf}, {0, kNaN},
    {1, kInf},  {1, -kInf},  {1, kNaN}, {2, kInf},  {2, kNaN},
};
constexpr std::size_t kGarbageKinds = sizeof kGarbageRays / sizeof kGarbageRays[0];

// Block `i` of the varied set: mostly accepted calls spread over the grid,
// with refused incidences, non-unit, odd and garbage directions, tilted and
// reversed normals, and seeds and transmissions of every kind mixed in.
// True when the incoming direction is one of the garbage rays.
bool MakeBlock(std::uint64_t i, double* block) {
  const double toRad = tqln::kRadiansPerDegree;
  const double kind = Uniform(8 * i);
  const double polar = (kind < 0.85 ? 27.0 : 120.0) * Uniform(8 * i + 1) * toRad;
  const double azimuth = 360.0 * Uniform(8 * i + 2) * toRad;
  double l = std::sin(polar) * std::cos(azimuth), m = std::sin(polar) * std::sin(azimuth), n = std::cos(polar);
  const double odd = Uniform(8 * i + 3);
  if (odd < 0.02) {  // not a unit vector
    const double scale = 0.8 + 0.4 * Uniform(8 * i + 4);
    l *= scale, m *= scale, n *= scale;
  } else if (odd < 0.025) {  // axis-aligned and signed zeros
    l = (i % 2) ? -0.0 : 0.0, m = (i % 3) ? 0.0 : -0.0, n = 1.0;
  } else if (odd < 0.026) {
    n = std::nan("");
  }
  // Rare, as each costs the reference library up to a million attempts.
  const bool garbage = odd >= 0.026 && odd < 0.0265;
  if (garbage) {
    const GarbageRay& ray = kGarbageRays[i % kGarbageKinds];
    double* const parts[3] = {&l, &m, &n};
    if (ray.component < 0) {
      l = n = 0.0, m = ray.value;
    } else {
      *parts[ray.component] = ray.value;
    }
  }
  block[tqln::kSlotDirectionX] = l;
  block[tqln::kSlotDirectionY] = m;
  block[tqln::kSlotDirectionZ] = n;
  const double surface = Uniform(8 * i + 5);
  block[tqln::kSlotNormalX] = 0.0;
  block[tqln::kSlotNormalY] = 0.0;
  block[tqln::kSlotNormalZ] = surface < 0.95 ? 1.0 : surface < 0.96 ? 0.5 : surface < 0.961 ? -1.0 : 0.99999995;
  if (surface > 0.97 && surface < 0.98) block[tqln::kSlotNormalX] = 1e-4;  // a slight tilt
  const double seedKind = Uniform(8 * i + 6);
  block[tqln::kSlotSeed] = seedKind < 0.9 ? static_cast<double>(tqln::stats::MixedSeed(i)) : seedKind < 0.95 ? -static_cast<double>(tqln::stats::MixedSeed(i)) - 0.5 : 1e19 * seedKind;
  block[tqln::kSlotUserTransmission] = 1.5 * Uniform(8 * i + 7) - 0.2;
  return garbage;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per call of `fn` on a block with l = 1e200 at normal incidence,
// the set loaded: the median of `rounds` rounds of `calls` calls.
double GarbageCallSeconds(ScatterFn fn, const std::string& root, int rounds, int calls) {
  host::DataBlock block(root);
  std::vector<double> perCall;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < calls; ++c) {
      block.Ray(1e200, 0, 1).Seed(c);
      if (fn(block.data()) != -1) {
        std::fprintf(stderr, "a call with l = 1e200 did not return -1\n");
        std::exit(1);
      }
    }
    perCall.push_back(SecondsSince(start) / calls);
  }
  std::sort(perCall.begin(), perCall.end());
  return perCall[perCall.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REFERENCE.so CANDIDATE.so [calls]\n", argv[0]);
    return 2;
  }
  const long calls = argc > 3 ? std::atol(argv[3]) : 1'000'000;
  host::TempDir dir;
  const fs::path realistic = dir.path() / "realistic", edge = dir.path() / "edge";
  tqln::bench::WriteBenchTableSet(realistic.string());
  std::string reason;
  if (!host::WriteTableSet(edge, EdgeTable, reason)) {
    std::fprintf(stderr, "cannot write the edge tables: %s\n", reason.c_str());
    return 1;
  }

  long differing = 0, compared = 0, accepted = 0;
  // Garbage rays: compared bit for bit like every other call, and counted
  // apart, with the time each library spends on them.
  long garbage = 0, garbageDiffering = 0, garbageBothFailed = 0;
  double garbageSeconds[2] = {0, 0};
  int setIndex = 0;
  std::vector<std::unique_ptr<host::PluginCopy>> copies;
  ScatterFn realisticReference = nullptr, realisticCandidate = nullptr;
  for (const fs::path& root : {realistic, edge}) {
    // A fresh copy of each library per set, so that each loads that set;
    // kept loaded for the timing of garbage calls at the end.
    copies.push_back(std::make_unique<host::PluginCopy>(argv[1]));
    copies.push_back(std::make_unique<host::PluginCopy>(argv[2]));
    const ScatterFn reference = copies[copies.size() - 2]->scatter();
    const ScatterFn candidate = copies.back()->scatter();
    if (setIndex == 0) realisticReference = reference, realisticCandidate = candidate;
    ++setIndex;
    host::DataBlock a(root.string()), b(root.string());
    const long perSet = calls / 2;
    for (long i = 0; i < perSet; ++i) {
      const bool isGarbage =
          MakeBlock(static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(setIndex) * 0x100000000ull, a.data());
      std::memcpy(b.data(), a.data(), sizeof(double) * tqln::kDataBlockSlots);
      const auto startA = std::chrono::steady_clock::now();
      const int ra = reference(a.data());
      const double secondsA = SecondsSince(startA);
      const auto startB = std::chrono::steady_clock::now();
      const int rb = candidate(b.data());
      const double secondsB = SecondsSince(startB);
      ++compared;
      accepted += ra == 0;
      const bool differs = ra != rb || std::memcmp(a.data(), b.data(), sizeof(double) * tqln::kDataBlockSlots) != 0;
      if (isGarbage) {
        ++garbage;
        garbageDiffering += differs;
        garbageBothFailed += ra == -1 && rb == -1;
        garbageSeconds[0] += secondsA;
        garbageSeconds[1] += secondsB;
      }
      if (differs) {
        if (++differing <= 10) {
          std::printf("differs: set %s block %ld: %d vs %d, (%.17g %.17g %.17g) vs (%.17g %.17g %.17g)\n",
                      root.filename().c_str(), i, ra, rb, a.slot[4], a.slot[5], a.slot[6], b.slot[4], b.slot[5],
                      b.slot[6]);
        }
      }
    }
  }
  std::printf("%ld calls compared (%ld accepted), %ld differing in any bit\n", compared, accepted, differing);
  std::printf("of these, %ld with a garbage incoming direction: %ld -1 in both, %ld differing in any bit;\n"
              "  mean time per garbage call: reference %.3g us, candidate %.3g us\n",
              garbage, garbageBothFailed, garbageDiffering, garbage ? 1e6 * garbageSeconds[0] / garbage : 0.0,
              garbage ? 1e6 * garbageSeconds[1] / garbage : 0.0);
  const double referenceSeconds = GarbageCallSeconds(realisticReference, realistic.string(), 5, 4);
  const double candidateSeconds = GarbageCallSeconds(realisticCandidate, realistic.string(), 5, 100000);
  std::printf("one call with l = 1e200 at normal incidence: reference %.3g ms, candidate %.3g ns\n",
              1e3 * referenceSeconds, 1e9 * candidateSeconds);
  return differing == 0 ? 0 : 1;
}
