/*
 * Keeps at most one waiting report in wanted_: heard fills it, while file_changed, confirmed and
 * done empty it. timeout_ms and due both measure against due_at, so a full sleep ends with the
 * report due. Every moment comes from the caller.
 */
#include "sync_decider.hpp"

#include <algorithm>
#include <limits>

#include "sync_rule.hpp"

void SyncDecider::file_changed(int64_t now_ns) {
  changed_ns_ = now_ns;
  // Strict, as in heard: a report from the very moment of the change stays.
  if (wanted_ && reported_ns_ < now_ns) {
    wanted_.reset();
  }
}

bool SyncDecider::heard(const std::string& line, int64_t now_ns) {
  const std::optional<int32_t> state = wanted_state(line);
  if (!state) {
    return false;
  }
  const bool appeared = !present_ && !line.empty();
  // Set before the stale check, so that a dropped report still updates the player's presence.
  present_ = !line.empty();
  // A report from before the file's last change is stale from the start.
  if (now_ns < changed_ns_) {
    return appeared;
  }
  wanted_ = state;
  reported_ns_ = now_ns;
  left_ = line.empty();
  return appeared;
}

int64_t SyncDecider::due_at() const {
  const int64_t file_quiet = changed_ns_ + kFileWinsNs;
  return left_ ? std::max(file_quiet, reported_ns_ + kLeftWaitNs) : file_quiet;
}

int SyncDecider::timeout_ms(int64_t now_ns) const {
  if (!wanted_) {
    return -1;
  }
  const int64_t wait = due_at() - now_ns;
  if (wait <= 0) {
    return 0;
  }
  constexpr int64_t kNsPerMs = 1'000'000;
  // Rounded down, 1 ns left would give 0 and poll would spin; rounded up it gives 1.
  return static_cast<int>(
      std::min<int64_t>((wait + kNsPerMs - 1) / kNsPerMs, std::numeric_limits<int>::max()));
}

std::optional<int32_t> SyncDecider::due(int64_t now_ns) const {
  if (!wanted_ || now_ns < due_at()) {
    return std::nullopt;
  }
  return wanted_;
}

void SyncDecider::confirmed(const std::optional<std::string>& status) {
  if (!status || wanted_state(*status) != wanted_) {
    wanted_.reset();
  }
}
