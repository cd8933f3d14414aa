/*
 * Collects per-call times as Google Benchmark reports its runs, then prints them as a table with
 * ratios. ReportRuns files each usable run in micros_ under a name and a size, and print_table
 * reads them back through get, so it has to run after the benchmarks.
 */
#include "figures.hpp"

#include <cstdio>

namespace {

// Google Benchmark 1.8 replaced Run::error_occurred by Run::skipped: the
// first overload is taken where the run has `skipped`.
template <typename R>
auto did_not_finish(const R& run, int) -> decltype(static_cast<bool>(run.skipped)) {
  return static_cast<bool>(run.skipped);
}
// The literal 0 passed by the caller is an int, so this overload, which needs a conversion to
// long, is taken only when the first drops out for want of `skipped`. Its body is instantiated
// only then.
template <typename R>
bool did_not_finish(const R& run, long) {
  return run.error_occurred;
}

}  // namespace

void Figures::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Must come before the counters are read: a benchmark that stopped early has not set them, and
    // at() would throw.
    if (did_not_finish(run, 0) || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
      continue;
    }
    const std::string& function = run.run_name.function_name;
    // "1000" gives 1000; a benchmark without arguments is filed under 0, the default size in get.
    const int size = run.run_name.args.empty() ? 0 : std::stoi(run.run_name.args);
    if (function == "BM_ProbeAndFloor") {
      micros_[{"probe", size}] = run.counters.at("probe_us");
      micros_[{"floor", size}] = run.counters.at("floor_us");
    } else if (function == "BM_Pgrep") {
      micros_[{"pgrep", size}] = run.GetAdjustedRealTime();  // manual time: CPU of both processes
    } else {
      // The adjusted times come in the run's own unit, so they are microseconds only because each
      // benchmark is registered with kMicrosecond.
      micros_[{function, size}] = run.GetAdjustedCPUTime();
    }
  }
}

double Figures::get(const std::string& what, int size) const {
  const auto it = micros_.find({what, size});
  return it == micros_.end() ? 0.0 : it->second;
}

void print_table(const Figures& figures, const std::vector<int>& sizes) {
  std::printf("\nCPU time per call, user and system, in microseconds; pgrep's includes its fork and exec\n");
  std::printf("%-6s %10s %10s %10s %10s %10s %10s %12s %12s\n", "N", "probe", "floor", "pgrep", "probe/N",
              "floor/N", "pgrep/N", "probe/floor", "pgrep/probe");
  for (const int n : sizes) {
    const double probe = figures.get("probe", n);
    const double floor = figures.get("floor", n);
    const double pgrep = figures.get("pgrep", n);
    std::printf("%-6d %10.1f %10.1f %10.1f %10.3f %10.3f %10.3f %12.3f %12.2f\n", n, probe, floor, pgrep,
                probe / n, floor / n, pgrep / n, floor > 0 ? probe / floor : 0.0,
                probe > 0 ? pgrep / probe : 0.0);
  }
  std::printf("getfile on a small state file: %.2f us per call\n", figures.get("BM_GetfileState"));
  const double check = figures.get("BM_ReaderCheck");
  // front() needs `sizes` to be non-empty.
  const double smallest_probe = figures.get("probe", sizes.front());
  std::printf(
      "reader check (poll of a pipe with its reader): %.3f us per pass, %.3f%% of the probe at N = %d\n",
      check, smallest_probe > 0 ? 100 * check / smallest_probe : 0.0, sizes.front());
  std::printf("null syscall (getppid): %.3f us; open and close of a cmdline: %.2f us; read of it: %.2f us\n",
              figures.get("BM_NullSyscall"), figures.get("BM_OpenCloseCmdline"),
              figures.get("BM_ReadCmdline"));
}
