/*
 * Turns status lines, file times and tokens into the values the sync works with, keeping no state.
 * wanted_state yields the 0 or 1 that synced_state compares with a token. The two time functions
 * test their ranges before the arithmetic that could overflow.
 */
#include "sync_rule.hpp"

#include <limits>

#include "fs_writers.hpp"
#include "parse_state.hpp"

std::optional<int32_t> wanted_state(const std::string& status) {
  if (status == "Playing") {
    return 1;
  }
  if (status == "Paused" || status == "Stopped" || status.empty()) {
    return 0;
  }
  return std::nullopt;
}

int64_t clamped_ns(int64_t seconds, int64_t nanoseconds) {
  // Integer division puts the limits at 9223372036 and -9223372036 seconds, both clamped
  // themselves: 0.9 s on top of the upper one would overflow.
  constexpr int64_t kNsPerS = 1'000'000'000;
  // The whole seconds that stay below the limits with any nanoseconds added.
  if (seconds >= std::numeric_limits<int64_t>::max() / kNsPerS) {
    return std::numeric_limits<int64_t>::max();
  }
  if (seconds <= std::numeric_limits<int64_t>::min() / kNsPerS) {
    return std::numeric_limits<int64_t>::min();
  }
  return seconds * kNsPerS + nanoseconds;
}

int64_t start_change_time(int64_t mtime_real_ns, int64_t now_real_ns, int64_t now_mono_ns) {
  // Compared before any subtraction, so that no stamp can overflow the age.
  if (mtime_real_ns >= now_real_ns) {
    return now_mono_ns;
  }
  if (mtime_real_ns <= now_real_ns - kFileWinsNs) {
    return now_mono_ns - kFileWinsNs;
  }
  // The age is now between 0 and kFileWinsNs: a file changed 0.3 s ago keeps winning for 0.7 s.
  return now_mono_ns - (now_real_ns - mtime_real_ns);
}

std::string synced_state(const std::string& token, int32_t wanted) {
  const std::optional<int32_t> state = parse_state(token);
  // A token that does not parse matches neither value, so it is replaced.
  if (state && *state == wanted) {
    return {};
  }
  return wanted == 1 ? "1\n" : "0\n";
}

std::string sync_lock_path(const std::string& state_file) {
  return directory_of(state_file) + "/.playstate-sync.lock";
}
