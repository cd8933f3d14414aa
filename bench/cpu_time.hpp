#ifndef PLAYSTATE_BENCH_CPU_TIME_HPP
#define PLAYSTATE_BENCH_CPU_TIME_HPP

#include <sys/resource.h>

#include <ctime>

// This process's CPU time, user and system, in seconds. std::clock counts it
// to the nanosecond on Linux; getrusage(RUSAGE_THREAD) has only tick
// resolution there.
inline double process_cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// CPU time, user and system, of this process and of its reaped children
// together, in seconds: the cost of a command it runs, fork and exec included.
inline double with_children_cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }
  return total;
}

#endif  // PLAYSTATE_BENCH_CPU_TIME_HPP
