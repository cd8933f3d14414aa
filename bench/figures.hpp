#ifndef PLAYSTATE_BENCH_FIGURES_HPP
#define PLAYSTATE_BENCH_FIGURES_HPP

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Prints each run as the console reporter does and keeps its figures, in
// microseconds per call, keyed by what was measured and the table size (0
// where there is none). With repetitions only the medians are kept.
class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // Returns the figure, or 0 if that run did not happen.
  double get(const std::string& what, int size = 0) const;

 private:
  std::map<std::pair<std::string, int>, double> micros_;
};

// Prints the comparison table for the table sizes `sizes`, then the
// single-figure benchmarks.
void print_table(const Figures& figures, const std::vector<int>& sizes);

#endif  // PLAYSTATE_BENCH_FIGURES_HPP
