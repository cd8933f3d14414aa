#include "standard_fds.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool open_standard_descriptors(std::string& error) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // Every lower descriptor is open by now, so the lowest free one, which
    // open takes, is this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
      error = std::string("cannot open /dev/null: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}
