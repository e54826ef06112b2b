// Checks, inside the Windows runtime, that the plug-in's generator draws
// exactly what the C runtime's own srand/rand give for the same seed: the
// msvcrt the plug-in is linked against and, where present, the universal C
// runtime (ucrtbase.dll) that newer hosts use.
//
// Seeds: the edges of the 32-bit range and of the 15-bit output, single
// bits and their complements, and a golden-ratio spread over the whole
// range; a few of them are followed for 100,000 draws. Exits 1 on the first
// seed whose draws differ.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scatter/HostRandom.h"

namespace {

using SrandFn = void(__cdecl*)(unsigned int);
using RandFn = int(__cdecl*)();

struct Runtime {
  const char* name;
  SrandFn srand;
  RandFn rand;
};

struct SeedRun {
  std::uint32_t seed;
  int draws;
};

constexpr int kShortRun = 200;
constexpr int kLongRun = 100000;
constexpr std::uint32_t kGoldenStep = 0x9E3779B9u;
constexpr int kSpreadSeeds = 4096;

std::vector<SeedRun> Seeds() {
  std::vector<SeedRun> runs;
  for (const std::uint32_t seed : {0u, 1u, 2u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u,
                                   0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xDEADBEEFu, 12345u}) {
    runs.push_back({seed, kLongRun});
  }
  for (int bit = 0; bit < 32; ++bit) {
    runs.push_back({std::uint32_t{1} << bit, kShortRun});
    runs.push_back({~(std::uint32_t{1} << bit), kShortRun});
  }
  for (int i = 0; i < kSpreadSeeds; ++i) runs.push_back({static_cast<std::uint32_t>(i) * kGoldenStep, kShortRun});
  return runs;
}

// Number of draws compared, or -1 after reporting the first difference.
long long Compare(const Runtime& runtime, const std::vector<SeedRun>& runs) {
  long long compared = 0;
  for (const SeedRun& run : runs) {
    runtime.srand(run.seed);
    tqln::HostRandom ours;
    ours.Seed(run.seed);
    for (int k = 0; k < run.draws; ++k) {
      const int expected = runtime.rand();
      const int got = ours.Next();
      if (got != expected) {
        std::printf("rand_check: %s seed %lu draw %d: runtime %d, plug-in %d\n", runtime.name,
                    static_cast<unsigned long>(run.seed), k, expected, got);
        return -1;
      }
    }
    compared += run.draws;
  }
  return compared;
}

}  // namespace

int main() {
  const std::vector<SeedRun> runs = Seeds();
  std::vector<Runtime> runtimes = {{"msvcrt", &std::srand, &std::rand}};
  if (HMODULE ucrt = LoadLibraryA("ucrtbase.dll")) {
    auto s = reinterpret_cast<SrandFn>(reinterpret_cast<void (*)()>(GetProcAddress(ucrt, "srand")));
    auto r = reinterpret_cast<RandFn>(reinterpret_cast<void (*)()>(GetProcAddress(ucrt, "rand")));
    if (s != nullptr && r != nullptr) runtimes.push_back({"ucrtbase", s, r});
  } else {
    std::printf("rand_check: ucrtbase.dll not present, only msvcrt checked\n");
  }

  int failed = 0;
  for (const Runtime& runtime : runtimes) {
    const long long compared = Compare(runtime, runs);
    if (compared < 0) {
      ++failed;
    } else {
      std::printf("rand_check: %s: %zu seeds, %lld draws, all equal\n", runtime.name, runs.size(), compared);
    }
  }
  std::printf("rand_check: %zu passed, %d failed\n", runtimes.size() - static_cast<std::size_t>(failed), failed);
  return failed == 0 ? 0 : 1;
}
