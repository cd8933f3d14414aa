/*
 * Looks for the marker in the first token of each listed cmdline. floor_pass copies the names in
 * /proc into static buffers and closes the directory, then hands one path at a time to
 * cmdline_holds_marker, stopping at the first match. The buffers are shared between calls, so two
 * threads must not run it at once.
 */
#include "floor_pass.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "fs_readers.hpp"

namespace {

constexpr char kMarker[] = "/usr/bin/spotify";

bool cmdline_holds_marker(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  static char token[kTokenLimit];
  char chunk[4096];
  std::size_t length = 0;
  // Stays true across reads, so white space at the start of a later chunk ends the token instead
  // of being skipped.
  bool in_token = false;
  bool too_long = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    const char* begin = chunk;
    const char* const end = chunk + n;
    if (!in_token) {
      while (begin < end && is_space(*begin)) {
        ++begin;
      }
      if (begin == end) {
        continue;
      }
      in_token = true;
    }
    const char* stop = begin;
    while (stop < end && !is_space(*stop)) {
      ++stop;
    }
    const auto count = static_cast<std::size_t>(stop - begin);
    // length never exceeds kTokenLimit, so the subtraction cannot wrap and the copy below fits.
    if (count > kTokenLimit - length) {
      too_long = true;
      break;
    }
    std::memcpy(token + length, begin, count);
    length += count;
    // Without white space the token goes on in the next chunk: 4090 letters plus the 16-byte
    // marker need at least two reads.
    if (stop != end) {
      break;
    }
  }
  ::close(fd);
  // memmem goes by length, so a NUL inside the token does not end the search.
  return !too_long && ::memmem(token, length, kMarker, sizeof kMarker - 1) != nullptr;
}

}  // namespace

bool floor_pass() {
  // Every name, NUL-terminated, one after the other.
  static char names[1 << 22];
  static std::size_t starts[1 << 16];
  std::size_t count = 0;
  std::size_t used = 0;
  DIR* dir = ::opendir("/proc/");
  if (dir == nullptr) {
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t size = std::strlen(entry->d_name) + 1;
    if (count == sizeof starts / sizeof starts[0] || size > sizeof names - used) {
      break;
    }
    starts[count++] = used;
    std::memcpy(names + used, entry->d_name, size);
    used += size;
  }
  ::closedir(dir);
  char path[sizeof "/proc/" + sizeof dirent::d_name + sizeof "/cmdline"];
  for (std::size_t i = 0; i < count; ++i) {
    // Names are not filtered: one whose cmdline cannot be opened counts as no match.
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", names + starts[i]);
    if (cmdline_holds_marker(path)) {
      return true;
    }
  }
  return false;
}
