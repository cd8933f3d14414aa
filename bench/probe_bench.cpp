// The cost of one pass: the probe beside the least work its algorithm can do
// (a raw syscall loop) and beside a `pgrep -f` run per pass, on process
// tables of several sizes, plus a soak of the real program. Runs in private
// PID and mount namespaces, so the tables are exactly what it builds.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs_readers.hpp"
#include "player_probe.hpp"
#include "support/isolation.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

constexpr char kMarker[] = "/usr/bin/spotify";

bool g_short = false;
std::vector<pid_t> g_sleepers;
pid_t g_marker = -1;

// Grows the table to `count` sleepers and restarts the marker process, so it
// has the highest PID and the probe scans every other entry first.
void populate(std::size_t count) {
  if (g_sleepers.size() == count && g_marker > 0) {
    return;
  }
  end_process(g_marker);
  while (g_sleepers.size() < count) {
    const std::string id = "--id=" + std::to_string(g_sleepers.size());
    const pid_t pid = spawn_fake_process({"/usr/lib/worker/sleeper", "--type=renderer", id});
    if (pid < 0) {
      std::fprintf(stderr, "cannot start sleeper %zu\n", g_sleepers.size());
      std::exit(1);
    }
    g_sleepers.push_back(pid);
  }
  g_marker = spawn_fake_process({kMarker, "--no-zygote"});
}

// The floor: the probe's own work (list /proc/, then per entry open, read up
// to the first white space or the end, close, search) with nothing else.
bool floor_pass() {
  static char names[65536][32];
  std::size_t count = 0;
  DIR* dir = ::opendir("/proc/");
  if (dir == nullptr) {
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::strncpy(names[count], entry->d_name, sizeof names[0] - 1);
    ++count;
  }
  ::closedir(dir);
  char path[64];
  char token[4096];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", names[i]);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    std::size_t length = 0;
    bool ended = false;
    while (!ended && length < sizeof token) {
      const ssize_t n = ::read(fd, token + length, sizeof token - length);
      if (n <= 0) {
        break;
      }
      for (ssize_t j = 0; j < n; ++j) {
        const char c = token[length + static_cast<std::size_t>(j)];
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
          length += static_cast<std::size_t>(j);
          ended = true;
          break;
        }
      }
      if (!ended) {
        length += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
    if (::memmem(token, length, kMarker, sizeof kMarker - 1) != nullptr) {
      return true;
    }
  }
  return false;
}

// CPU time, user and system, of this process or of its reaped children.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// spotify_running() and the floor, timed in pairs within each iteration and
// in alternating order, so that drift in the machine's speed hits both alike.
// std::clock is this process's CPU time to the nanosecond on Linux, and the
// benchmark runs on one thread.
void BM_ProbeAndFloor(benchmark::State& state) {
  populate(static_cast<std::size_t>(state.range(0)));
  double probe = 0;
  double floor = 0;
  bool probe_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool run_probe = (turn == 0) == probe_first;
      const std::clock_t start = std::clock();
      benchmark::DoNotOptimize(run_probe ? spotify_running() : floor_pass());
      (run_probe ? probe : floor) += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    probe_first = !probe_first;
  }
  state.counters["probe_us"] = benchmark::Counter(probe * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["floor_us"] = benchmark::Counter(floor * 1e6, benchmark::Counter::kAvgIterations);
}

// One `pgrep -f` per pass, fork and exec included; timed as the CPU time of
// this process and of pgrep together.
void BM_Pgrep(benchmark::State& state) {
  populate(static_cast<std::size_t>(state.range(0)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("pgrep"), const_cast<char*>("-f"), const_cast<char*>(kMarker), nullptr};
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "pgrep", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("pgrep not found");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.SetIterationTime(cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - before);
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

// Keeps each benchmark's figures in microseconds per call (all are
// registered in microseconds). With repetitions only the medians arrive.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
        continue;
      }
      const std::string& function = run.run_name.function_name;
      const std::string args = "/" + run.run_name.args;
      if (function == "BM_ProbeAndFloor") {
        micros["probe" + args] = run.counters.at("probe_us");
        micros["floor" + args] = run.counters.at("floor_us");
      } else if (function == "BM_Pgrep") {
        micros["pgrep" + args] = run.GetAdjustedRealTime();  // manual: CPU of both processes
      } else {
        micros[function] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> micros;
};

void print_table(const Collector& collector, const std::vector<int>& sizes) {
  const auto get = [&](const std::string& name) {
    const auto it = collector.micros.find(name);
    return it == collector.micros.end() ? 0.0 : it->second;
  };
  std::printf("\n%-6s %12s %12s %12s %10s %10s %10s %12s %12s\n", "N", "probe us", "floor us", "pgrep us",
              "probe/N", "floor/N", "pgrep/N", "probe/floor", "pgrep/probe");
  for (const int n : sizes) {
    const std::string arg = "/" + std::to_string(n);
    const double probe = get("probe" + arg);
    const double floor = get("floor" + arg);
    const double pgrep = get("pgrep" + arg);
    const double per = 1.0 / n;
    std::printf("%-6d %12.1f %12.1f %12.1f %10.3f %10.3f %10.3f %12.3f %12.2f\n", n, probe, floor, pgrep,
                probe * per, floor * per, pgrep * per, floor > 0 ? probe / floor : 0.0,
                probe > 0 ? pgrep / probe : 0.0);
  }
  std::printf("getfile on a small state file: %.2f us per call\n", get("BM_GetfileState"));
  std::printf("(CPU time per call, user and system; pgrep includes its fork and exec)\n");
}

std::string status_field(pid_t pid, const char* field) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  std::string value = "?";
  if (file == nullptr) {
    return value;
  }
  char line[256];
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = line + length + 1;
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of("\n") + 1);
    }
  }
  std::fclose(file);
  return value;
}

// Returns what each open descriptor of `pid` points at.
std::vector<std::string> descriptor_targets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code unreadable;
    targets.push_back(std::filesystem::read_symlink(it->path(), unreadable).string());
  }
  return targets;
}

// Waits until `pid` is blocked opening a FIFO for reading, i.e. its last
// read is over. Returns false if that does not happen within ten seconds.
bool opening_state(pid_t pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int tries = 0; tries < 50000; ++tries) {
    if (read_file(wchan) == "wait_for_partner") {
      return true;
    }
    ::usleep(200);
  }
  return false;
}

// Runs the real program for `total` passes with a state that asks for no
// command, handing one value to each pass through a FIFO, and reports its
// peak RSS and open descriptors at `early` passes and at the end.
bool soak(int early, int total) {
  populate(g_sleepers.size());  // the player, even when no benchmark ran
  const passwd* account = ::getpwuid(::getuid());
  TempDir scratch;
  const std::string program = scratch.path() + "/playstate-follow";
  std::filesystem::copy_file(FOLLOWER_PATH, program);
  ::chmod(program.c_str(), 0755);
  const std::string home = scratch.path() + "/home";
  std::filesystem::create_directories(home + "/.scripts");
  const std::string fifo = home + "/.scripts/playstate";
  if (account == nullptr || ::mkfifo(fifo.c_str(), 0644) != 0 ||
      ::mount(home.c_str(), account->pw_dir, nullptr, MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "soak: cannot set up a scratch home\n");
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t follower = -1;
  ::posix_spawn(&follower, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);

  std::printf("\nsoak of the real program, %d passes:\n", total);
  const auto report = [&](int passes) {
    std::printf("  pass %5d: RSS %s, peak RSS %s, open descriptors %zu\n", passes,
                status_field(follower, "VmRSS").c_str(), status_field(follower, "VmHWM").c_str(),
                descriptor_targets(follower).size());
  };
  for (int done = 0; done <= total; ++done) {
    // A writer that opened while the last read was still under way would
    // join that read, so wait until the follower opens the FIFO anew. That
    // is between passes, too, so no descriptor of a probe in flight counts.
    if (!opening_state(follower)) {
      std::fprintf(stderr, "soak: pass %d never came\n", done + 1);
      return false;
    }
    if (done == early || done == total) {
      report(done);
    }
    if (done == total) {
      break;
    }
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "2\n", 2) != 2) {
      std::fprintf(stderr, "soak: pass %d failed: %s\n", done + 1, std::strerror(errno));
      return false;
    }
    ::close(fd);
  }
  end_process(follower);
  ::umount(account->pw_dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  for (auto it = args.begin(); it != args.end();) {
    if (std::strcmp(*it, "--short") == 0) {
      g_short = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const std::vector<int> sizes = g_short ? std::vector<int>{100} : std::vector<int>{100, 1000, 4000};
  for (const int n : sizes) {
    benchmark::RegisterBenchmark("BM_ProbeAndFloor", BM_ProbeAndFloor)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Pgrep", BM_Pgrep)
        ->Arg(n)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_GetfileState", BM_GetfileState)->Unit(benchmark::kMicrosecond);
  if (g_short) {
    args.push_back(const_cast<char*>("--benchmark_min_time=0.01"));
  } else {
    args.push_back(const_cast<char*>("--benchmark_repetitions=5"));
    args.push_back(const_cast<char*>("--benchmark_report_aggregates_only=true"));
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  const Isolated result = run_isolated([&] {
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    print_table(collector, sizes);
    const bool soaked = g_short ? soak(10, 30) : soak(100, 1000);
    std::fflush(stdout);
    for (const pid_t pid : g_sleepers) {
      end_process(pid);
    }
    end_process(g_marker);
    return std::string(soaked ? "ok" : "soak failed");
  });
  if (!result.ran) {
    std::fprintf(stderr, "probe_bench: %s\n", result.skip_reason.c_str());
    return 1;
  }
  return result.output == "ok" ? 0 : 1;
}
