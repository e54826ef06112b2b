// How the benchmarks turn timings into ratios: two benchmarks measured back
// to back in the same run, round after round, the ratio taken within each
// round and the median over the rounds reported, so that load from other
// work on the machine falls on both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace tqln::bench {

std::string RunKey(const std::string& function, int threads);

// The filter that selects exactly one registered benchmark.
std::string RunFilter(const std::string& function, int threads);

// NaN when nothing was measured, so that a target can't pass on no figure.
double Median(std::vector<double> values);

// Seconds of wall time per iteration of the latest run of each benchmark.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override;

  // Takes the figure, so that a later run that reports nothing can't reuse it.
  double Take(const std::string& key);
  double FailedShare(const std::string& key) const;
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::map<std::string, double> latest_;
  std::map<std::string, double> failedShare_;
  std::vector<std::string> errors_;
};

// Two benchmarks measured back to back, round after round.
struct Pair {
  std::string name;  // what the ratio is of
  std::string a, b;  // function names
  int threads;
  std::vector<double> ratios;  // a / b, one per round
  std::vector<double> timesA, timesB;
};

class PairedRounds {
 public:
  explicit PairedRounds(CollectingReporter& reporter) : reporter_(reporter) {}

  Pair& Add(const std::string& name, const std::string& a, const std::string& b, int threads);

  // Each round runs every pair once, the pairs in a shuffled order and the
  // two sides of a pair in alternating order, so that neither side is
  // always the one that runs first or after the same neighbour.
  void Run(int rounds);

 private:
  double Measure(const std::string& function, int threads);

  CollectingReporter& reporter_;
  std::deque<Pair> pairs_;  // stable references for Add's callers
};

// The lines that give each figure with its target and PASS or MISS.
struct Verdicts {
  bool allPass = true;
  void Line(const char* what, double value, const char* target, bool pass);
  void Count(const char* what, long value, bool pass);
};

// 1, 2, 4, ... below the number of cores, and the number of cores.
std::vector<int> ThreadCounts();

}  // namespace tqln::bench
