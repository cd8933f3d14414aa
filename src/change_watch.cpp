#include "change_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fs_writers.hpp"

namespace {

// Every directory is watched for the same events: those of the file in it,
// and of a missing directory on the way to it being made, or of the
// directory itself going.
constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string file_named_by(const std::string& path) {
  std::string ignored;
  const std::string target = resolve_links(path, ignored);
  return target.empty() ? path : target;
}

ChangeWatch::ChangeWatch(std::string path)
    : path_(std::move(path)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ >= 0) {
    rewatch();
  }
}

ChangeWatch::~ChangeWatch() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void ChangeWatch::watch_toward(const std::string& file, std::map<int, std::set<std::string>>& watches) {
  std::string dir = directory_of(file);
  std::string name = name_of(file);
  // Up to the root, which is always there; each step is one component.
  for (std::size_t steps = 0; steps <= file.size(); ++steps) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd >= 0) {
      watches[wd].insert(name);
      return;
    }
    if (errno != ENOENT && errno != ENOTDIR) {
      trouble_ = "cannot watch " + dir + ": " + std::strerror(errno);
      return;
    }
    name = name_of(dir);
    dir = directory_of(dir);
  }
  trouble_ = "cannot watch " + dir + ": " + std::strerror(ENOENT);
}

void ChangeWatch::rewatch() {
  trouble_.clear();
  std::map<int, std::set<std::string>> watches;
  watch_toward(path_, watches);
  watch_toward(file_named_by(path_), watches);
  for (const auto& [wd, names] : names_) {
    if (watches.count(wd) == 0) {
      ::inotify_rm_watch(fd_, wd);
    }
  }
  names_ = std::move(watches);
}

bool ChangeWatch::changed() {
  bool changed = false;
  alignas(inotify_event) std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += sizeof(inotify_event) + event->len;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;
        continue;
      }
      const auto watch = names_.find(event->wd);
      // A watch dropped here already, whose last events come after.
      if (watch == names_.end()) {
        continue;
      }
      if ((event->mask & IN_IGNORED) != 0) {
        // The kernel dropped it: the directory has gone.
        names_.erase(watch);
        changed = true;
      } else if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
                 (event->len > 0 && watch->second.count(event->name) != 0)) {
        changed = true;
      }
    }
  }
  if (changed) {
    rewatch();
  }
  return changed;
}
