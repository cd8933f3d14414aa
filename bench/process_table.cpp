/*
 * Starts the fake processes that a probe scans and keeps their PIDs, so that the destructor can
 * end them.
 */
#include "process_table.hpp"

#include "support/isolation.hpp"

ProcessTable::~ProcessTable() {
  stop_player();
  for (const pid_t pid : sleepers_) {
    end_process(pid);
  }
}

bool ProcessTable::resize(std::size_t count) {
  if (sleepers_.size() == count && player_ > 0) {
    return true;
  }
  stop_player();
  // Only missing sleepers are started: going from 100 to 1000 adds ids 100 to 999, and a smaller
  // count removes none.
  while (sleepers_.size() < count) {
    const std::string id = "--id=" + std::to_string(sleepers_.size());
    const pid_t pid = spawn_fake_process({"/usr/lib/worker/sleeper", "--type=renderer", id});
    if (pid < 0) {
      return false;
    }
    sleepers_.push_back(pid);
  }
  player_ = spawn_fake_process({"/usr/bin/spotify", "--no-zygote"});
  return player_ > 0;
}

void ProcessTable::stop_player() {
  end_process(player_);
  player_ = -1;
}
