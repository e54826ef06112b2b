/*
 * Runs registered benchmarks in pairs and turns their times into per-round ratios. Run has Measure
 * start one benchmark by filter; the library hands the results to the CollectingReporter, and
 * Measure takes the figure back under the same RunKey. Pairs must be added before Run, which sizes
 * its order from them. Verdicts prints figures against targets and remembers a miss.
 */
#include "bench/PairedRounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace tqln::bench {

std::string RunKey(const std::string& function, int threads) {
  return function + "/threads:" + std::to_string(threads);
}

std::string RunFilter(const std::string& function, int threads) {
  // For Call and 4 this is ^Call/.*threads:4$, which matches Call/real_time/threads:4 but neither
  // threads:14 nor a name that merely ends in Call.
  return "^" + function + "/.*threads:" + std::to_string(threads) + "$";
}

double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  // For 1, 2, 4, 10, k is 2 and the result is 0.5 * (2 + 4) = 3.
  const std::size_t k = values.size() / 2;
  return values.size() % 2 ? values[k] : 0.5 * (values[k - 1] + values[k]);
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as means would overwrite the figure of a real run under the same key.
    if (run.run_type != Run::RT_Iteration) continue;
    if (run.error_occurred) {
      errors_.push_back(run.benchmark_name() + ": " + run.error_message);
      continue;
    }
    // Keyed by function and thread count, whatever else the run's name carries.
    const std::string key = RunKey(run.run_name.function_name, static_cast<int>(run.threads));
    auto failed = run.counters.find("failed");
    failedShare_[key] = failed == run.counters.end() ? 0.0 : failed->second.value;
    // Wall time of the run over the iterations of all its threads together.
    latest_[key] = run.real_accumulated_time / static_cast<double>(run.iterations);
  }
}

double CollectingReporter::Take(const std::string& key) {
  auto found = latest_.find(key);
  if (found == latest_.end()) return std::nan("");
  const double seconds = found->second;
  latest_.erase(found);
  return seconds;
}

// Unlike Take, leaves the entry in place; a key without a successful run reads as 0.
double CollectingReporter::FailedShare(const std::string& key) const {
  auto found = failedShare_.find(key);
  return found == failedShare_.end() ? 0.0 : found->second;
}

Pair& PairedRounds::Add(const std::string& name, const std::string& a, const std::string& b, int threads) {
  pairs_.push_back(Pair{name, a, b, threads, {}, {}, {}});
  return pairs_.back();
}

void PairedRounds::Run(int rounds) {
  std::mt19937 shuffle(7316);
  std::vector<std::size_t> order(pairs_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (std::size_t index : order) {
      Pair& pair = pairs_[index];
      // Even rounds time a first, odd rounds b; the two lines after the measurements put each
      // figure back on its own side.
      const double first = Measure(round % 2 ? pair.b : pair.a, pair.threads);
      const double second = Measure(round % 2 ? pair.a : pair.b, pair.threads);
      const double a = round % 2 ? second : first;
      const double b = round % 2 ? first : second;
      // A run that failed or was filtered out leaves no figure at all.
      if (!(a > 0 && b > 0)) continue;
      // The three vectors grow together, so one index means the same round in each; a NaN from
      // either side fails the test above and drops the whole round.
      pair.timesA.push_back(a);
      pair.timesB.push_back(b);
      pair.ratios.push_back(a / b);
    }
    std::fputc('.', stderr);
  }
  std::fputc('\n', stderr);
}

double PairedRounds::Measure(const std::string& function, int threads) {
  benchmark::RunSpecifiedBenchmarks(&reporter_, RunFilter(function, threads));
  return reporter_.Take(RunKey(function, threads));
}

void Verdicts::Line(const char* what, double value, const char* target, bool pass) {
  std::printf("  %-46s %10.3f   target %-10s %s\n", what, value, target, pass ? "PASS" : "MISS");
  // One miss is final: a later pass cannot raise the flag again.
  allPass = allPass && pass;
}

void Verdicts::Count(const char* what, long value, bool pass) {
  std::printf("  %-46s %10ld   target %-10s %s\n", what, value, "0", pass ? "PASS" : "MISS");
  allPass = allPass && pass;
}

std::vector<int> ThreadCounts() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts;
  // The strict bound avoids a duplicate: 8 cores give 1, 2, 4, 8 and 6 give 1, 2, 4, 6. An unknown
  // core count, reported as 0, has become 1.
  for (int t = 1; t < cores; t *= 2) counts.push_back(t);
  counts.push_back(cores);
  return counts;
}

}  // namespace tqln::bench
