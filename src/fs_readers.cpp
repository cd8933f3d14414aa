#include "fs_readers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace {

// Appends [begin, stop) to `token` unless that would take it past
// kTokenLimit. A token that outgrows two reads is rare (few command lines
// reach 8 KiB), so it is given the whole limit at once: pages it never
// touches cost no memory, and no regrowth holds an old copy beside the new.
bool append_within_limit(std::string& token, const char* begin, const char* stop, std::size_t read_size) {
  const auto count = static_cast<std::size_t>(stop - begin);
  if (count > kTokenLimit - token.size()) {
    return false;
  }
  const std::size_t needed = token.size() + count;
  if (!token.empty() && needed > token.capacity()) {
    token.reserve(needed <= 2 * read_size ? 2 * read_size : kTokenLimit);
  }
  token.append(begin, stop);
  return true;
}

}  // namespace

int32_t getdir(std::string dir, std::vector<std::string>& names) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) {
    // Saved before writing the line, so a failing stdout cannot replace the
    // reason the directory could not be opened.
    const int error = errno;
    std::string line = "Error(" + std::to_string(error) + ") opening ";
    line += dir;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return error;
  }
  while (const dirent* entry = ::readdir(handle)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(handle);
  return 0;
}

std::string getfile(std::string path) {
  std::string token;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return token;
  }
  // One page covers any state file and nearly every cmdline in a single read.
  std::array<char, 4096> buffer;
  bool in_token = false;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    const char* begin = buffer.data();
    const char* const end = begin + count;
    if (!in_token) {
      begin = std::find_if_not(begin, end, is_space);
      if (begin == end) {
        continue;
      }
      in_token = true;
    }
    const char* const stop = std::find_if(begin, end, is_space);
    if (!append_within_limit(token, begin, stop, buffer.size())) {
      token.clear();
      token.shrink_to_fit();
      break;
    }
    if (stop != end) {
      break;
    }
  }
  ::close(fd);
  return token;
}
