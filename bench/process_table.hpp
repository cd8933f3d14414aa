#ifndef PLAYSTATE_BENCH_PROCESS_TABLE_HPP
#define PLAYSTATE_BENCH_PROCESS_TABLE_HPP

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// The benchmark's own process table, inside its PID namespace: sleepers that
// look like a browser's renderers, and the player, kept last.
class ProcessTable {
 public:
  ProcessTable() = default;
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Grows the table to `count` sleepers and restarts the player, so that it
  // has the highest PID and a probe scans every other entry first. Returns
  // false if a process cannot be started.
  bool resize(std::size_t count);

  // Ends the player, so that a probe finds nothing. The next resize brings
  // it back.
  void stop_player();

  std::size_t size() const { return sleepers_.size(); }

 private:
  std::vector<pid_t> sleepers_;
  pid_t player_ = -1;
};

#endif  // PLAYSTATE_BENCH_PROCESS_TABLE_HPP
