#ifndef PLAYSTATE_SYNC_LOCK_HPP
#define PLAYSTATE_SYNC_LOCK_HPP

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

// What taking the sync's lock came to.
enum class LockResult : std::uint8_t {
  kTaken,   // this sync holds it
  kHeld,    // another process holds it: another sync runs for the account
  kFailed,  // its directory could not be made, or its file opened or locked
};

// The lock that keeps a second sync of the account from running: an flock
// on a file in the state file's directory, held while this lives.
class SyncLock {
 public:
  // A lock at `path` (sync_lock_path's), not taken yet.
  explicit SyncLock(std::string path) : path_(std::move(path)) {}
  ~SyncLock();
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;

  // Takes the lock, making its directory if missing (never the one above
  // it). Otherwise sets `error` to one line: kHeld when another process
  // holds it, "another playstate-sync is running for this account (it holds
  // PATH)"; kFailed when the directory cannot be made or the file cannot be
  // opened or locked.
  LockResult take(std::string& error);

  // Takes the lock again, as take does, once the directory that held it has
  // left its path (removed, moved away, or another one in its place), so
  // that a sync started later still finds it. A lock file gone from a
  // directory that stays is left alone: `rm -r` removes the files first,
  // and a new one would keep it from removing the directory. Returns
  // kTaken while the lock is held, and otherwise what take returns.
  LockResult keep(std::string& error);

 private:
  std::string path_;
  int fd_ = -1;
  // The directory that holds the lock taken.
  dev_t dir_device_ = 0;
  ino_t dir_inode_ = 0;
};

#endif  // PLAYSTATE_SYNC_LOCK_HPP
