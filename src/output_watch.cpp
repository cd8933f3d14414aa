#include "output_watch.hpp"

#include <poll.h>
#include <sys/stat.h>

bool is_pipe_or_socket(int fd) {
  struct stat status = {};
  return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool reader_gone(int fd) {
  // No events asked for: the kernel always reports POLLERR (a pipe with no
  // reader) and POLLHUP (a socket whose peer closed), and a zero timeout
  // means no wait.
  pollfd output{fd, 0, 0};
  return ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}
