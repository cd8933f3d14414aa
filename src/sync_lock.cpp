#include "sync_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs_writers.hpp"

SyncLock::~SyncLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

LockResult SyncLock::take(std::string& error) {
  if (!make_directory_of(path_, error)) {
    return LockResult::kFailed;
  }
  // The lock is opened through its directory, whose identity is kept: no
  // other directory can come between the two.
  const int dir = ::open(directory_of(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int fd = dir < 0 ? -1
                         : ::openat(dir, path_.substr(path_.rfind('/') + 1).c_str(),
                                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat dir_status = {};
  if (fd < 0 || ::fstat(dir, &dir_status) != 0) {
    error = "cannot open the lock " + path_ + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    if (dir >= 0) {
      ::close(dir);
    }
    return LockResult::kFailed;
  }
  ::close(dir);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    error = held ? "another playstate-sync is running for this account (it holds " + path_ + ")"
                 : "cannot lock " + path_ + ": " + std::strerror(errno);
    ::close(fd);
    return held ? LockResult::kHeld : LockResult::kFailed;
  }
  // The lock in a directory gone is let go only once the new one is held.
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
  dir_device_ = dir_status.st_dev;
  dir_inode_ = dir_status.st_ino;
  return LockResult::kTaken;
}

LockResult SyncLock::keep(std::string& error) {
  struct stat status = {};
  if (::stat(directory_of(path_).c_str(), &status) == 0) {
    if (status.st_dev == dir_device_ && status.st_ino == dir_inode_) {
      return LockResult::kTaken;
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    // Whether it has gone cannot be told; the lock stays as it is.
    return LockResult::kTaken;
  }
  return take(error);
}
