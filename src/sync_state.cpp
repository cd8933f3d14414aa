#include "sync_state.hpp"

#include <sys/stat.h>

#include <csignal>

#include "fs_readers.hpp"
#include "fs_writers.hpp"
#include "sync_rule.hpp"

namespace {

// Blocks the signals that end a sync while it lives.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

SyncOutcome sync_state(const std::string& path, int32_t wanted, const std::function<bool()>& player_agrees,
                       const std::function<bool()>& still_wanted, std::string& error) {
  if (!make_directory_of(path, error)) {
    return SyncOutcome::kFailed;
  }
  const std::string target = resolve_links(path, error);
  if (target.empty()) {
    return SyncOutcome::kFailed;
  }
  // Opening a FIFO would block until a writer came; a directory cannot be
  // replaced by a file, nor should it be.
  struct stat status {};
  if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = path_and_target(path, target) + " is not a regular file; it is left alone";
    return SyncOutcome::kNotAFile;
  }
  // The player is asked only when a write is due, and outside the lock, so
  // that a slow answer never holds up a toggle.
  if (synced_state(getfile(target), wanted).empty() || !player_agrees()) {
    return SyncOutcome::kKept;
  }
  const DirectoryLock lock(directory_of(target));
  if (!still_wanted()) {
    return SyncOutcome::kKept;
  }
  const std::string content = synced_state(getfile(target), wanted);
  if (content.empty()) {
    return SyncOutcome::kKept;
  }
  const EndingSignalsHeld held;
  std::string why;
  if (!replace_file(target, content, why)) {
    error = "cannot write " + path_and_target(path, target) + ": " + why;
    return SyncOutcome::kFailed;
  }
  return SyncOutcome::kWritten;
}
