#include "toggle_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "fs_readers.hpp"
#include "fs_writers.hpp"
#include "parse_state.hpp"

namespace {

// Holds an exclusive lock on a directory while it lives. A directory that
// cannot be opened goes unlocked: what is wrong with it shows on the write.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string flipped_state(const std::string& token) {
  const std::optional<int32_t> state = parse_state(token);
  return state && *state == 1 ? "0\n" : "1\n";
}

bool toggle_state(const std::string& path, std::string& error) {
  const std::string scripts = directory_of(path);
  if (::mkdir(scripts.c_str(), 0777) < 0 && errno != EEXIST) {
    error = "cannot create the directory " + scripts + ": " + std::strerror(errno);
    return false;
  }
  const std::string target = resolve_links(path, error);
  if (target.empty()) {
    return false;
  }
  // A second toggle waits here for the first to finish, so that two clicks
  // in quick succession flip twice rather than once.
  const DirectoryLock lock(directory_of(target));
  std::string why;
  if (!replace_file(target, flipped_state(getfile(target)), why)) {
    error = "cannot write " + path + (target == path ? "" : " (a link to " + target + ")") + ": " + why;
    return false;
  }
  return true;
}
