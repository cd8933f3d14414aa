#ifndef PLAYSTATE_SYNC_DECIDER_HPP
#define PLAYSTATE_SYNC_DECIDER_HPP

#include <cstdint>
#include <optional>
#include <string>

// The sync's decisions, apart from every effect: told when the state file
// changed and what the player's watch reported, each at a moment on the
// monotonic clock in nanoseconds, it says when to wake and what is due to be
// written. The report waiting is the latest one heard; it is written once
// the file's second (kFileWinsNs) after its last change has passed, and a
// report that the player has gone no sooner than kLeftWaitNs after it came.
class SyncDecider {
 public:
  // A decider for a state file that last changed at `changed_ns`, as
  // start_change_time gives it.
  explicit SyncDecider(int64_t changed_ns) : changed_ns_(changed_ns) {}

  // The state file changed at `now_ns`: it wins for kFileWinsNs from then,
  // and a report heard before then is stale and dropped. A change seen while
  // a write waits for the lock is fed here too, and so wins over that write.
  void file_changed(int64_t now_ns);

  // The watch reported `line`, one line of `playerctl --follow status`
  // without its line feed, at `now_ns`. A status line (wanted_state's) takes
  // the place of any report waiting; any other line is ignored. Returns true
  // when the line says the player has come onto the bus: a status after none
  // at all, or after the empty line that says it left.
  bool heard(const std::string& line, int64_t now_ns);

  // Returns how long to sleep at `now_ns`, in whole milliseconds rounded up,
  // for poll: -1 while no report waits, 0 once one is due.
  int timeout_ms(int64_t now_ns) const;

  // Returns the state, 0 or 1, due to be written at `now_ns`, or nothing
  // while no report waits or the one waiting is not due yet.
  std::optional<int32_t> due(int64_t now_ns) const;

  // What the player answered, asked once more (player_status) before a due
  // report is written: an answer that does not mean the same state, or none
  // at all, drops the report as a late echo; the player's own later reports
  // tell its state.
  void confirmed(const std::optional<std::string>& status);

  // The due report has been acted on (written, found in the file already,
  // or given up on): drops it.
  void done() { wanted_.reset(); }

 private:
  // The moment from which the report waiting may be written.
  int64_t due_at() const;

  int64_t changed_ns_;
  std::optional<int32_t> wanted_;
  int64_t reported_ns_ = 0;
  bool left_ = false;
  bool present_ = false;
};

#endif  // PLAYSTATE_SYNC_DECIDER_HPP
