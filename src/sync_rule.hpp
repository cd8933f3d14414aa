#ifndef PLAYSTATE_SYNC_RULE_HPP
#define PLAYSTATE_SYNC_RULE_HPP

#include <cstdint>
#include <optional>
#include <string>

// How long the state file wins over the player after the file changes: the
// follower's command and the player's echo of it arrive within this time.
constexpr int64_t kFileWinsNs = 1'000'000'000;

// Returns the state file value that `status`, one line of `playerctl --follow
// status` without its line feed, asks for: 1 for "Playing", 0 for "Paused",
// "Stopped" and the empty line that says the player has left. Returns
// nothing for any other line.
std::optional<int32_t> wanted_state(const std::string& status);

// How long a report that the player has left waits for the watch's own end:
// when the session bus goes, playerctl reports the player gone just before it
// exits, while the player may still be playing.
constexpr int64_t kLeftWaitNs = 200'000'000;

// Returns the time `seconds` and `nanoseconds` (a file time's two fields,
// nanoseconds within [0, 1e9)) as nanoseconds, clamped to what int64_t holds
// before any multiplication: a stamp past 2262 is INT64_MAX, one before 1678
// INT64_MIN.
int64_t clamped_ns(int64_t seconds, int64_t nanoseconds);

// Returns when the state file last changed, on the monotonic clock, from its
// modification time `mtime_real_ns` and the real-time and monotonic clocks
// read now: `now_mono_ns` less the file's age. The age is clamped to
// [0, kFileWinsNs], so a stamp in the future (a clock set back) counts as a
// change made now and holds the sync off for no more than kFileWinsNs.
int64_t start_change_time(int64_t mtime_real_ns, int64_t now_real_ns, int64_t now_mono_ns);

// Returns the content to write so that a state file whose first token is
// `token` holds `wanted`: "0\n" or "1\n", or "" when the token already means
// `wanted` by parse_state's rule (so "01", "+1" and "1 0" mean 1), when
// nothing is to be written.
std::string synced_state(const std::string& token, int32_t wanted);

// Returns the path of the lock that keeps a second sync of the account from
// running: beside the state file `state_file`, which depends on the account
// alone, so that a sync started with any environment finds it.
std::string sync_lock_path(const std::string& state_file);

#endif  // PLAYSTATE_SYNC_RULE_HPP
