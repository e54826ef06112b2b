// Benchmark of trace's worker against the plug-in call it wraps: per ray,
// on one thread and on more, up to every core. Both sides trace the same
// rays with the same seeds through the same loaded plug-in, on workers
// started the same way, so that what the ratio shows is what the tool adds
// per ray: filling the block, replaying the table choice and counting the
// result into its bins.
//
// Every target is a ratio of two figures measured back to back in the same
// run, round after round (bench/PairedRounds.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSetup.h"
#include "bench/PairedRounds.h"
#include "host/TempDir.h"
#include "plugin/DataBlock.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::bench {
namespace {

using tool::TraceSettings;

constexpr int kDefaultRounds = 15;
constexpr double kMinTime = 0.1;  // seconds per repetition
// Rays per worker in one iteration: long enough (some 20 ms a call) that
// starting the workers costs nothing measurable.
constexpr long long kRaysPerWorker = 1 << 17;
// An incidence between grid nodes, as trace is mostly run: four tables.
constexpr double kThetaDeg = 12.5, kPhiDeg = 40.0;

// Each worker's count of accepted calls on a cache line of its own.
constexpr std::size_t kCacheLineDoubles = 8;

constexpr double kTraceCostTarget = 2.0;  // trace per ray / call, at most
constexpr double kScalingTarget = 0.9;    // trace efficiency / call efficiency, at least

struct Context {
  std::string root;
  host::LoadedPlugin plugin;
  tool::IncidenceCell cell;
  tool::DirectionExpectation expectation;
  double k[3] = {0, 0, 1};
};
Context* gContext = nullptr;

TraceSettings Settings(unsigned workers, std::uint32_t seed) {
  TraceSettings s;
  s.dir = gContext->root;
  s.thetaDeg = kThetaDeg;
  s.phiDeg = kPhiDeg;
  s.rays = kRaysPerWorker * workers;
  s.threads = workers;
  s.seed = seed;
  s.seeds = tool::SeedMode::kRandom;
  return s;
}

// trace's own worker, counting into its bins as `trace` does (no picture).
void Trace(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  const tool::DirectionFrame frame(gContext->k, gContext->cell.incidence);
  std::vector<tool::TallySink> sinks;
  for (unsigned w = 0; w < workers; ++w) sinks.emplace_back(gContext->expectation, frame, tool::PictureWindow{});
  std::uint32_t seed = 0;
  long long accepted = 0;
  for (auto _ : state) {
    accepted += tool::TraceRays(Settings(workers, seed++), gContext->plugin.scatter(), nullptr, tool::SinksOf(sinks)).accepted;
  }
  if (accepted == 0) state.SkipWithError("no ray was accepted");
}

// The plug-in call alone on the same rays and seeds: each worker fills its
// block once and, per ray, sets the incoming direction and the seed, as a
// host does.
void Calls(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  const auto scatter = gContext->plugin.scatter();
  std::uint32_t seed = 0;
  std::vector<long long> accepted(workers * kCacheLineDoubles, 0);
  for (auto _ : state) {
    const TraceSettings s = Settings(workers, seed++);
    tool::RunWorkers(workers, [&](unsigned w) {
      const long long begin = s.rays * w / workers, end = s.rays * (w + 1) / workers;
      double block[kDataBlockSlots];
      tool::FillBlock(block, gContext->k, s.normalZ, 0, s.transmission, s.dir);
      long long ok = 0;
      for (long long i = begin; i < end; ++i) {
        block[kSlotDirectionX] = gContext->k[0];
        block[kSlotDirectionY] = gContext->k[1];
        block[kSlotDirectionZ] = gContext->k[2];
        block[kSlotSeed] = tool::RaySeed(s.seeds, s.seed, static_cast<std::uint64_t>(i));
        ok += scatter(block) == 0;
      }
      accepted[w * kCacheLineDoubles] += ok;
    });
  }
  if (accepted[0] == 0) state.SkipWithError("no ray was accepted");
}

std::string Name(const char* function, int workers) {
  return std::string(function) + "/workers:" + std::to_string(workers);
}

void RegisterBenchmarks(const std::vector<int>& workers) {
  for (int w : workers) {
    // Threads(1): the workers are the benchmark's own, started as trace starts them.
    benchmark::RegisterBenchmark(Name("Trace", w).c_str(), Trace)->Arg(w)->Threads(1)->UseRealTime()->MinTime(kMinTime);
    benchmark::RegisterBenchmark(Name("Calls", w).c_str(), Calls)->Arg(w)->Threads(1)->UseRealTime()->MinTime(kMinTime);
  }
}

double PerRay(double iterationSeconds, int workers) { return iterationSeconds / (kRaysPerWorker * workers); }

int RunAndSummarise(const std::vector<int>& workers, int rounds) {
  RegisterBenchmarks(workers);
  CollectingReporter reporter;
  PairedRounds paired(reporter);
  std::vector<Pair*> pairs;
  for (int w : workers) pairs.push_back(&paired.Add("trace / call", Name("Trace", w), Name("Calls", w), 1));
  paired.Run(rounds);

  for (const std::string& e : reporter.errors()) std::printf("error: %s\n", e.c_str());
  Verdicts v;
  std::printf("cores: %u, incidence %g,%g, %d rounds, %lld rays per worker and iteration\n",
              std::thread::hardware_concurrency(), kThetaDeg, kPhiDeg, rounds, kRaysPerWorker);
  const Pair& single = *pairs.front();
  const double cost = Median(single.ratios);
  std::printf("trace %.1f ns a ray, call %.1f ns (medians, 1 thread)\n", PerRay(Median(single.timesA), 1) * 1e9,
              PerRay(Median(single.timesB), 1) * 1e9);
  v.Line("trace per ray / call", cost, "<= 2", cost <= kTraceCostTarget);

  // efficiency(T) = rate(T) / (T x rate(1)); the trace's over the call's is
  // (trace/call at 1 thread) / (trace/call at T), each ratio from its rounds.
  std::printf("thread scaling, efficiency = rate(T) / (T x rate(1)):\n");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair* pair = pairs[i];
    const int t = workers[i];
    if (t == 1) continue;
    const double traceEfficiency = PerRay(Median(single.timesA), 1) / (t * PerRay(Median(pair->timesA), t));
    const double callEfficiency = PerRay(Median(single.timesB), 1) / (t * PerRay(Median(pair->timesB), t));
    const double ratio = cost / Median(pair->ratios);
    char what[96];
    std::snprintf(what, sizeof what, "T=%-2d trace eff %.3f / call eff %.3f", t, traceEfficiency, callEfficiency);
    v.Line(what, ratio, ">= 0.9", ratio >= kScalingTarget);
    std::printf("       trace %.1f ns, call %.1f ns a ray of the run\n", PerRay(Median(pair->timesA), t) * 1e9,
                PerRay(Median(pair->timesB), t) * 1e9);
  }
  std::printf("%s\n", v.allPass ? "all targets met" : "some targets missed");
  return v.allPass && reporter.errors().empty() ? 0 : 2;
}

}  // namespace
}  // namespace tqln::bench

int main(int argc, char** argv) {
  using namespace tqln::bench;
  // An option of its own, taken out before Google Benchmark sees the rest:
  //   --rounds=N  rounds of paired measurements (default 15).
  std::vector<char*> args;
  int rounds = kDefaultRounds;
  constexpr char kRoundsOption[] = "--rounds=";
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kRoundsOption, sizeof kRoundsOption - 1) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + sizeof kRoundsOption - 1));
    } else {
      args.push_back(argv[i]);
    }
  }

  tqln::host::TempDir tables;
  Context context;
  context.root = WriteBenchTableSet(tables.str());
  std::string error;
  if (!context.plugin.Open(TQLN_PLUGIN_PATH, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const auto set = tqln::tool::LoadTableSet(context.root, error);
  if (set == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tqln::tool::IncidenceDirection(kThetaDeg, kPhiDeg, context.k);
  context.cell = tqln::tool::CellOf(context.k[0], context.k[1], context.k[2]);
  context.expectation = tqln::tool::ExpectDirections(*set, context.cell, tqln::tool::TracedRayFrame(context.k, 1.0),
                                                     std::max(1u, std::thread::hardware_concurrency()));
  gContext = &context;

  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  const int result = RunAndSummarise(ThreadCounts(), rounds);
  benchmark::Shutdown();
  return result;
}
