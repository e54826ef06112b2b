// Benchmarks of the scatter call against its floor, its thread scaling, the
// first (loading) call against a plain read of the table files, the failure
// paths, and a count of allocations and file operations per call.
//
// Every target is a ratio of two figures measured back to back in the same
// run, round after round, the ratio taken within each round and the median
// over the rounds reported, so that load from other work on the machine
// falls on both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSetup.h"
#include "bench/CallCounters.h"
#include "bench/FloorCall.h"
#include "bench/PairedRounds.h"
#include "tables/TableNumber.h"
#include "host/DataBlock.h"
#include "host/PluginCopy.h"
#include "host/TableFile.h"
#include "host/TempDir.h"

namespace tqln::bench {
namespace {

// Calls counted for allocations and file operations once the set is loaded.
constexpr long kCountedCalls = 1'000'000;
constexpr int kDefaultRounds = 25;
constexpr double kCallMinTime = 0.05;  // seconds per repetition
constexpr double kLoadMinTime = 0.02;

constexpr double kCallCostTarget = 1.25;      // call / floor, at most
constexpr double kScalingTarget = 0.95;       // call efficiency / floor efficiency, at least
constexpr double kLoadTarget = 1.5;           // first call / plain read, at most
constexpr double kWorstCallTarget = 1e-3;     // seconds, normal against the ray

struct Context {
  std::string root;
  std::unique_ptr<host::PluginCopy> plugin;  // loaded, for the steady-state calls
  std::vector<std::vector<RayInput>> rays;      // one stream per thread
};
Context* gContext = nullptr;

// --- Steady state: the call and its floor, on any number of threads -------

template <class Call>
void RunCalls(benchmark::State& state, double normalZ, Call call) {
  BlockRing blocks(gContext->root);
  for (std::size_t b = 0; b < kBlocksPerThread; ++b) blocks.at(b)[kSlotNormalZ] = normalZ;
  const std::vector<RayInput>& rays = gContext->rays[static_cast<std::size_t>(state.thread_index())];
  std::size_t i = 0;
  long failures = 0;
  for (auto _ : state) {
    failures += call(PrepareCall(blocks, rays, i++));
    benchmark::ClobberMemory();
  }
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}

void Call(benchmark::State& state) {
  const auto scatter = gContext->plugin->scatter();
  RunCalls(state, 1.0, [scatter](double* block) { return scatter(block) != 0; });
}

void Floor(benchmark::State& state) {
  RunCalls(state, 1.0, [](double* block) {
    FloorCall(block);
    return 0;
  });
}

// A surface whose normal is not along z: refused by the frame at once.
void SurfaceFail(benchmark::State& state) {
  const auto scatter = gContext->plugin->scatter();
  RunCalls(state, 0.5, [scatter](double* block) { return scatter(block) != 0; });
}

// The normal against the ray: every candidate fails the side test, so the
// call runs out of its bounded restarts.
void AgainstRay(benchmark::State& state) {
  const auto scatter = gContext->plugin->scatter();
  RunCalls(state, -1.0, [scatter](double* block) { return scatter(block) != 0; });
}

// --- The first call, which loads the set, against a plain read -------------

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void FirstLoad(benchmark::State& state) {
  host::DataBlock block(gContext->root);
  block.Incidence(7.0, 40.0);
  for (auto _ : state) {
    // A private copy of the library starts with its table set not loaded.
    host::PluginCopy fresh(TQLN_PLUGIN_PATH);
    const auto start = std::chrono::steady_clock::now();
    const int result = fresh.Scatter(block.data());
    const auto stop = std::chrono::steady_clock::now();
    if (result != 0) state.SkipWithError("the loading call failed");
    state.SetIterationTime(Seconds(start, stop));
  }
}

// The same 35 files, each opened, read whole with read() and closed, into
// fresh pages as the fresh library's table storage is.
void PlainRead(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int position = 0; position < kTableCount; ++position) {
    paths.push_back(host::TableFilePath(gContext->root, TableNumberAt(position)));
  }
  const std::size_t bytes = kTableCount * kTableFileBytes;
  for (auto _ : state) {
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    auto* buffer = static_cast<char*>(mapping);
    bool complete = true;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t f = 0; f < paths.size(); ++f) {
      const int fd = open(paths[f].c_str(), O_RDONLY);
      complete = complete && fd >= 0 &&
                 read(fd, buffer + f * kTableFileBytes, kTableFileBytes) == static_cast<ssize_t>(kTableFileBytes);
      if (fd >= 0) close(fd);
    }
    const auto stop = std::chrono::steady_clock::now();
    munmap(mapping, bytes);
    if (!complete) state.SkipWithError("a table file could not be read");
    state.SetIterationTime(Seconds(start, stop));
  }
}

CallCounts CountSteadyCalls() {
  BlockRing blocks(gContext->root);
  const std::vector<RayInput>& rays = gContext->rays.front();
  const auto scatter = gContext->plugin->scatter();
  long failures = 0;
  StartCounting();
  for (long i = 0; i < kCountedCalls; ++i) failures += scatter(PrepareCall(blocks, rays, static_cast<std::size_t>(i))) != 0;
  CallCounts counts = StopCounting();
  if (failures != 0) std::fprintf(stderr, "%ld of the counted calls failed\n", failures);
  return counts;
}

void PrintCounts(Verdicts& verdicts, const CallCounts& counts) {
  verdicts.Count("heap allocations in 1e6 loaded calls", counts.allocations, counts.allocations == 0);
  verdicts.Count("file operations in 1e6 loaded calls", counts.fileOperations, counts.fileOperations == 0);
}

void RegisterBenchmarks(const std::vector<int>& threads) {
  for (int t : threads) {
    benchmark::RegisterBenchmark("Call", Call)->Threads(t)->UseRealTime()->MinTime(kCallMinTime);
    benchmark::RegisterBenchmark("Floor", Floor)->Threads(t)->UseRealTime()->MinTime(kCallMinTime);
  }
  // Threads(1) named explicitly, so that every name ends in its thread count.
  benchmark::RegisterBenchmark("SurfaceFail", SurfaceFail)->Threads(1)->UseRealTime()->MinTime(kCallMinTime);
  benchmark::RegisterBenchmark("AgainstRay", AgainstRay)->Threads(1)->UseRealTime()->MinTime(kCallMinTime);
  benchmark::RegisterBenchmark("FirstLoad", FirstLoad)->Threads(1)->UseManualTime()->MinTime(kLoadMinTime);
  benchmark::RegisterBenchmark("PlainRead", PlainRead)->Threads(1)->UseManualTime()->MinTime(kLoadMinTime);
}

int RunAndSummarise(const std::vector<int>& threads, int rounds, const CallCounts& counts, double maxIncidence) {
  RegisterBenchmarks(threads);
  CollectingReporter reporter;
  PairedRounds paired(reporter);
  std::vector<Pair*> scaling;
  for (int t : threads) scaling.push_back(&paired.Add("call / floor", "Call", "Floor", t));
  Pair& load = paired.Add("first call / plain read", "FirstLoad", "PlainRead", 1);
  Pair& surface = paired.Add("surface-check failure / call", "SurfaceFail", "Call", 1);
  Pair& against = paired.Add("normal against the ray / call", "AgainstRay", "Call", 1);
  paired.Run(rounds);

  for (const std::string& e : reporter.errors()) std::printf("error: %s\n", e.c_str());
  Verdicts v;
  std::printf("cores: %u, incidences below %g degrees, %d rounds\n", std::thread::hardware_concurrency(),
              maxIncidence, rounds);
  const Pair& single = *scaling.front();
  const double cost = Median(single.ratios);
  std::printf("accepted call %.1f ns, floor %.1f ns (medians, 1 thread)\n", Median(single.timesA) * 1e9,
              Median(single.timesB) * 1e9);
  v.Line("call / floor", cost, "<= 1.25", cost <= kCallCostTarget);

  // efficiency(T) = rate(T) / (T x rate(1)); the call's over the floor's is
  // (call/floor at 1 thread) / (call/floor at T), each ratio from its rounds.
  std::printf("thread scaling, efficiency = rate(T) / (T x rate(1)):\n");
  for (const Pair* pair : scaling) {
    const int t = pair->threads;
    if (t == 1) continue;
    const double callEfficiency = Median(single.timesA) / (t * Median(pair->timesA));
    const double floorEfficiency = Median(single.timesB) / (t * Median(pair->timesB));
    const double ratio = cost / Median(pair->ratios);
    char what[96];
    std::snprintf(what, sizeof what, "T=%-2d call eff %.3f / floor eff %.3f", t, callEfficiency, floorEfficiency);
    v.Line(what, ratio, ">= 0.95", ratio >= kScalingTarget);
  }

  std::printf("first call %.0f us, plain read of the 35 files %.0f us\n", Median(load.timesA) * 1e6,
              Median(load.timesB) * 1e6);
  const double loadRatio = Median(load.ratios);
  v.Line("first (loading) call / plain read", loadRatio, "<= 1.5", loadRatio <= kLoadTarget);

  PrintCounts(v, counts);

  const double againstTime = Median(against.timesA);
  std::printf("failure paths: surface check %.1f ns, normal against the ray %.1f us (%.0f%% failed)\n",
              Median(surface.timesA) * 1e9, againstTime * 1e6, 100 * reporter.FailedShare(RunKey("AgainstRay", 1)));
  std::printf("  %-46s %10.3f   (reported)\n", "surface-check failure / accepted call", Median(surface.ratios));
  std::printf("  %-46s %10.1f   (reported)\n", "normal against the ray / accepted call", Median(against.ratios));
  v.Line("normal against the ray, milliseconds", againstTime * 1e3, "< 1 ms", againstTime < kWorstCallTarget);

  std::printf("%s\n", v.allPass ? "all targets met" : "some targets missed");
  return v.allPass && reporter.errors().empty() ? 0 : 2;
}

}  // namespace
}  // namespace tqln::bench

int main(int argc, char** argv) {
  using namespace tqln::bench;
  // Options of its own, taken out before Google Benchmark sees the rest:
  //   --counts-only        just the allocation and file-operation check, untimed;
  //   --max-incidence=DEG  rays below DEG degrees only (0: one table, a
  //                        footprint that fits any cache, to tell cache
  //                        effects from the call's own cost);
  //   --rounds=N           rounds of paired measurements (default 25).
  std::vector<char*> args;
  bool countsOnly = false;
  double maxIncidence = kMaxBenchIncidence;
  int rounds = kDefaultRounds;
  constexpr char kMaxIncidenceOption[] = "--max-incidence=";
  constexpr char kRoundsOption[] = "--rounds=";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--counts-only") == 0) {
      countsOnly = true;
    } else if (std::strncmp(argv[i], kMaxIncidenceOption, sizeof kMaxIncidenceOption - 1) == 0) {
      maxIncidence = std::atof(argv[i] + sizeof kMaxIncidenceOption - 1);
    } else if (std::strncmp(argv[i], kRoundsOption, sizeof kRoundsOption - 1) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + sizeof kRoundsOption - 1));
    } else {
      args.push_back(argv[i]);
    }
  }

  tqln::host::TempDir tables;
  Context context;
  context.root = WriteBenchTableSet(tables.str());
  context.plugin = std::make_unique<tqln::host::PluginCopy>(TQLN_PLUGIN_PATH);
  const std::vector<int> threads = ThreadCounts();
  for (int t = 0; t < threads.back(); ++t) context.rays.push_back(MakeRays(static_cast<std::uint64_t>(t), maxIncidence));
  gContext = &context;

  // The first call loads the set; every call after it should be a plain one.
  tqln::host::DataBlock first(context.root);
  StartCounting();
  const int loaded = context.plugin->Scatter(first.data());
  const CallCounts loadCounts = StopCounting();
  // Shows that the counting reaches into the plug-in: its load opens and reads.
  std::printf("loading call: %ld heap allocations, %ld file operations\n", loadCounts.allocations,
              loadCounts.fileOperations);
  if (loaded != 0) {
    std::fprintf(stderr, "the loading call failed\n");
    return 1;
  }
  const CallCounts counts = CountSteadyCalls();
  if (countsOnly) {
    Verdicts v;
    PrintCounts(v, counts);
    return v.allPass ? 0 : 1;
  }

  std::vector<char*> benchmarkArgs{args.begin(), args.end()};
  int count = static_cast<int>(benchmarkArgs.size());
  benchmark::Initialize(&count, benchmarkArgs.data());
  const int result = RunAndSummarise(threads, rounds, counts, maxIncidence);
  benchmark::Shutdown();
  return result;
}
