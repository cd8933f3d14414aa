/*
 * Settles where the state file really is, then reads and replaces it under a lock. find_state_file
 * runs first, unlocked, and its StateTarget is handed to LockedStateFile. Calling token and then
 * replace on one such object keeps the lock across both.
 */
#include "state_file.hpp"

#include <sys/stat.h>

#include <csignal>
#include <utility>

#include "fs_readers.hpp"

namespace {

// Blocks the signals that end a writer while it lives.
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
  // Puts back the saved mask rather than unblocking the three, so a signal blocked beforehand
  // stays blocked; one that arrived meanwhile is delivered now.
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

std::string file_kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

StateTarget find_state_file(const std::string& path, std::string& error) {
  // Starts as kFailed, so the early returns below need only `error` set.
  StateTarget target{StateFileKind::kFailed, path, {}};
  if (!make_directory_of(path, error)) {
    return target;
  }
  target.file = resolve_links(path, error);
  if (target.file.empty()) {
    return target;
  }
  // Opening a FIFO would block until a writer came, a device may act on
  // being opened, and a directory cannot be replaced by a file.
  struct stat status = {};
  // A failed stat, as for a missing file, falls through to kUsable.
  if (::stat(target.file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    const std::string kind = file_kind_text(status.st_mode);
    error = path_and_target(path, target.file) + " is " + kind +
            (kind == "not a regular file" ? "" : ", not a regular file") + "; it is left alone";
    target.kind = StateFileKind::kNotAFile;
    return target;
  }
  target.kind = StateFileKind::kUsable;
  return target;
}

// The lock reads target_.file because `target` has been moved from, so target_ must stay declared
// before lock_. Locking the directory outlasts replace, whose rename puts a new inode at the
// file's name.
LockedStateFile::LockedStateFile(StateTarget target)
    : target_(std::move(target)), lock_(directory_of(target_.file)) {}

std::string LockedStateFile::token() const { return getfile(target_.file); }

bool LockedStateFile::replace(const std::string& content, std::string& error) const {
  const EndingSignalsHeld held;
  std::string why;
  if (!replace_file(target_.file, content, why)) {
    error = "cannot write " + path_and_target(target_.path, target_.file) + ": " + why;
    return false;
  }
  return true;
}
