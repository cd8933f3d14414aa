#include "fs_writers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;

// Returns the target of the link at `path`, or nothing with errno set.
std::optional<std::string> read_link(const std::string& path) {
  std::vector<char> target(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < target.size()) {
      return std::string(target.data(), static_cast<std::size_t>(length));
    }
    target.resize(target.size() * 2);
  }
}

// The mode `echo > file` would give a new file.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return false;
    }
    if (count == 0) {
      // No progress and no reason given: the caller still needs one.
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

std::string resolve_links(std::string path, std::string& error) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) < 0 || !S_ISLNK(status.st_mode)) {
      // Missing, or no link: whatever is wrong with it shows on the write.
      return path;
    }
    const std::optional<std::string> target = read_link(path);
    if (!target) {
      error = "cannot read the link " + path + ": " + std::strerror(errno);
      return {};
    }
    path = !target->empty() && target->front() == '/' ? *target : directory_of(path) + "/" + *target;
  }
  error = "cannot follow the links to " + path + ": " + std::strerror(ELOOP);
  return {};
}

std::string path_and_target(const std::string& path, const std::string& target) {
  return path + (target == path ? "" : " (a link to " + target + ")");
}

bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
  struct stat status = {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = new_file_mode();
  } else {
    error = std::strerror(errno);
    return false;
  }
  // A hidden name beside the file, so a listing of the directory skips it.
  // With no slash, rfind gives npos and npos + 1 is 0: the whole name.
  std::string temporary = directory_of(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
  // Close-on-exec: a command started meanwhile must not keep it open.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The first failure's errno is the reason given; the temporary file goes
  // whatever fails.
  const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  int failure = written ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) {
    failure = errno;
  }
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::unlink(temporary.c_str());
    error = std::strerror(failure);
    return false;
  }
  // The rename itself lasts through a crash once the directory is synced;
  // a file system that cannot sync a directory has made the change all the
  // same.
  const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool make_directory_of(const std::string& path, std::string& error) {
  const std::string dir = directory_of(path);
  if (::mkdir(dir.c_str(), 0777) < 0 && errno != EEXIST) {
    error = "cannot create the directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

DirectoryLock::DirectoryLock(const std::string& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  while (fd_ >= 0 && ::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}
