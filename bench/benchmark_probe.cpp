// Built at configure time against the Google Benchmark found, with the
// project's warning flags: every part of its API that the benchmark uses, so
// that a release too old or too new for it leaves the benchmark out instead
// of stopping the build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const std::string name = run.run_name.function_name + run.run_name.args;
      sum_ += (median ? 1.0 : 0.0) + run.GetAdjustedRealTime() + run.GetAdjustedCPUTime() +
              static_cast<double>(name.size() + run.counters.count("us"));
    }
  }

 private:
  double sum_ = 0;
};

void BM_Probe(benchmark::State& state) {
  if (state.range(0) < 0) {
    state.SkipWithError("negative");
    return;
  }
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(std::string("x"));
    state.SetIterationTime(1e-6);
  }
  state.counters["us"] = benchmark::Counter(1.0, benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Probe", BM_Probe)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(0.01)
      ->Arg(1)
      ->UseManualTime();
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
