// The cost of one pass: the probe beside the least work its algorithm can do
// (floor_pass) and beside a `pgrep -f` run per pass, on process tables of
// several sizes, plus the syscalls a pass is made of. Runs in private PID and
// mount namespaces, so the tables are exactly what it builds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_time.hpp"
#include "figures.hpp"
#include "floor_pass.hpp"
#include "fs_readers.hpp"
#include "output_watch.hpp"
#include "player_probe.hpp"
#include "process_table.hpp"
#include "support/isolation.hpp"
#include "support/temp_dir.hpp"

namespace {

ProcessTable* g_table = nullptr;

bool use_table(benchmark::State& state) {
  if (!g_table->resize(static_cast<std::size_t>(state.range(0)))) {
    state.SkipWithError("cannot start the process table");
    return false;
  }
  return true;
}

// spotify_running() and the floor, timed in pairs within each iteration and
// in alternating order, so that drift in the machine's speed hits both alike.
void BM_ProbeAndFloor(benchmark::State& state) {
  if (!use_table(state)) {
    return;
  }
  double probe = 0;
  double floor = 0;
  bool probe_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool run_probe = (turn == 0) == probe_first;
      const double start = process_cpu_seconds();
      benchmark::DoNotOptimize(run_probe ? spotify_running() : floor_pass());
      (run_probe ? probe : floor) += process_cpu_seconds() - start;
    }
    probe_first = !probe_first;
  }
  state.counters["probe_us"] = benchmark::Counter(probe * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["floor_us"] = benchmark::Counter(floor * 1e6, benchmark::Counter::kAvgIterations);
}

// One `pgrep -f` per pass, timed as the CPU time of this process and of
// pgrep together.
void BM_Pgrep(benchmark::State& state) {
  if (!use_table(state)) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("pgrep"), const_cast<char*>("-f"), const_cast<char*>("/usr/bin/spotify"),
                  nullptr};
  for (auto _ : state) {
    const double before = with_children_cpu_seconds();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "pgrep", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("pgrep not found");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.SetIterationTime(with_children_cpu_seconds() - before);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_GetfileState(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.write("playstate", "1\n");
  for (auto _ : state) {
    benchmark::DoNotOptimize(getfile(path));
  }
}

// The check each pass makes that its reader is still there, on a pipe whose
// reader stays: what every pass pays on top of the probe.
void BM_ReaderCheck(benchmark::State& state) {
  int fds[2];
  if (::pipe(fds) != 0) {
    state.SkipWithError("cannot make a pipe");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader_gone(fds[1]));
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// The parts of a probe's visit to one process, to tell the cost of entering
// the kernel from the procfs work done inside the calls.
void BM_NullSyscall(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(::syscall(SYS_getppid));
  }
}

void BM_OpenCloseCmdline(benchmark::State& state) {
  for (auto _ : state) {
    // Not const: newer releases deprecate DoNotOptimize on a const value.
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(fd);
    ::close(fd);
  }
}

void BM_ReadCmdline(benchmark::State& state) {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pread(fd, buffer, sizeof buffer, 0));
  }
  ::close(fd);
}

// Command lines on which a floor that cut corners would answer otherwise
// than the probe.
const std::vector<std::vector<std::string>> kAgreementCases = {
    {"/usr/bin/spotify"},
    {"   /usr/bin/spotify"},
    {std::string(4090, 'x') + "/usr/bin/spotify"},
    {std::string(5000, 'x'), "/usr/bin/spotify"},
    {"/bin/sh", "-c", "echo x", "/usr/bin/spotify"},
    {"/usr/bin/spot", "ify"},
};

// Returns "" when the floor and the probe agree with and without each case's
// process, or what they disagreed on.
std::string check_agreement() {
  for (const std::vector<std::string>& argv : kAgreementCases) {
    const pid_t pid = spawn_fake_process(argv);
    if (pid < 0) {
      return "cannot start " + argv.front().substr(0, 40);
    }
    const bool probe = spotify_running();
    const bool floor = floor_pass();
    end_process(pid);
    if (probe != floor) {
      return "probe says " + std::string(probe ? "true" : "false") + ", floor " + (floor ? "true" : "false") +
             " for a command line starting '" + argv.front().substr(0, 40) + "'";
    }
  }
  if (spotify_running() || floor_pass()) {
    return "a player was found in an empty table";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool short_mode = false;
  for (auto it = args.begin(); it != args.end();) {
    if (std::strcmp(*it, "--short") == 0) {
      short_mode = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const std::vector<int> sizes = short_mode ? std::vector<int>{100} : std::vector<int>{100, 1000, 4000};
  // The short run's minimum time is set on each benchmark: the flag's syntax
  // changed in Google Benchmark 1.8.
  const auto add = [short_mode](const char* name, void (*function)(benchmark::State&)) {
    auto* added = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond);
    return short_mode ? added->MinTime(0.01) : added;
  };
  for (const int n : sizes) {
    add("BM_ProbeAndFloor", BM_ProbeAndFloor)->Arg(n);
    add("BM_Pgrep", BM_Pgrep)->Arg(n)->UseManualTime();
  }
  add("BM_GetfileState", BM_GetfileState);
  add("BM_ReaderCheck", BM_ReaderCheck);
  add("BM_NullSyscall", BM_NullSyscall);
  add("BM_OpenCloseCmdline", BM_OpenCloseCmdline);
  add("BM_ReadCmdline", BM_ReadCmdline);
  if (!short_mode) {
    args.push_back(const_cast<char*>("--benchmark_repetitions=5"));
    args.push_back(const_cast<char*>("--benchmark_report_aggregates_only=true"));
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  const Isolated result = run_isolated([&] {
    const std::string disagreement = check_agreement();
    if (!disagreement.empty()) {
      return "the floor is no twin of the probe: " + disagreement;
    }
    ProcessTable table;
    g_table = &table;
    Figures figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    print_table(figures, sizes);
    std::fflush(stdout);
    g_table = nullptr;
    return std::string("ok");
  });
  if (result.outcome != Isolated::Outcome::kRan || result.output != "ok") {
    std::fprintf(stderr, "probe_bench: %s\n", (result.reason + result.output).c_str());
    return 1;
  }
  return 0;
}
