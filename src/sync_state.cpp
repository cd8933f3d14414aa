#include "sync_state.hpp"

#include "fs_readers.hpp"
#include "state_file.hpp"
#include "sync_rule.hpp"

SyncOutcome sync_state(const std::string& path, int32_t wanted, const std::function<bool()>& player_agrees,
                       const std::function<bool()>& still_wanted, std::string& error) {
  const StateTarget target = find_state_file(path, error);
  if (target.kind == StateFileKind::kNotAFile) {
    return SyncOutcome::kNotAFile;
  }
  if (target.kind == StateFileKind::kFailed) {
    return SyncOutcome::kFailed;
  }
  // The player is asked only when a write is due, and outside the lock, so
  // that a slow answer never holds up a toggle.
  if (synced_state(getfile(target.file), wanted).empty() || !player_agrees()) {
    return SyncOutcome::kKept;
  }
  const LockedStateFile file(target);
  if (!still_wanted()) {
    return SyncOutcome::kKept;
  }
  const std::string content = synced_state(file.token(), wanted);
  if (content.empty()) {
    return SyncOutcome::kKept;
  }
  return file.replace(content, error) ? SyncOutcome::kWritten : SyncOutcome::kFailed;
}
