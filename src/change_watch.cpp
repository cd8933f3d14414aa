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

// The directory that holds the file is watched for the file's events and
// its own going; a directory above it for its entries made, removed or
// renamed, and its own going.
constexpr uint32_t kEntryEvents =
    IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kFileEvents = kEntryEvents | IN_MODIFY | IN_CLOSE_WRITE;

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

int ChangeWatch::watch(const std::string& dir, uint32_t events, const std::string& name, Watches& watches) {
  int wd = ::inotify_add_watch(fd_, dir.c_str(), events);
  // The same directory by another path: its events are those of both.
  if (wd >= 0 && watches.count(wd) != 0 && (watches[wd].events | events) != events) {
    events |= watches[wd].events;
    wd = ::inotify_add_watch(fd_, dir.c_str(), events);
  }
  if (wd >= 0) {
    watches[wd].events = events;
    watches[wd].names.insert(name);
  }
  return wd;
}

void ChangeWatch::watch_toward(const std::string& file, Watches& watches) {
  std::string dir = directory_of(file);
  std::string name = name_of(file);
  uint32_t events = kFileEvents;
  // Up to the root, which is always there; each step is one component.
  for (std::size_t steps = 0; watch(dir, events, name, watches) < 0; ++steps) {
    if ((errno != ENOENT && errno != ENOTDIR) || steps > file.size()) {
      trouble_ = "cannot watch " + dir + ": " + std::strerror(errno);
      return;
    }
    name = name_of(dir);
    dir = directory_of(dir);
    events = kEntryEvents;
  }
  // A removed directory that something still holds open (the sync's own
  // lock, a shell's working directory) lives on unlinked and says nothing
  // of its going: the directory above sees it go.
  if (dir != "/" && watch(directory_of(dir), kEntryEvents, name_of(dir), watches) < 0 && errno != ENOENT &&
      errno != ENOTDIR) {
    trouble_ = "cannot watch " + directory_of(dir) + ": " + std::strerror(errno);
  }
}

void ChangeWatch::rewatch() {
  trouble_.clear();
  Watches watches;
  watch_toward(path_, watches);
  watch_toward(file_named_by(path_), watches);
  for (const auto& [wd, watched] : watches_) {
    if (watches.count(wd) == 0) {
      ::inotify_rm_watch(fd_, wd);
    }
  }
  watches_ = std::move(watches);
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
      const auto watched = watches_.find(event->wd);
      // A watch dropped here already, whose last events come after.
      if (watched == watches_.end()) {
        continue;
      }
      if ((event->mask & IN_IGNORED) != 0) {
        // The kernel dropped it: the directory has gone.
        watches_.erase(watched);
        changed = true;
      } else if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
                 (event->len > 0 && watched->second.names.count(event->name) != 0)) {
        changed = true;
      }
    }
  }
  if (changed) {
    rewatch();
  }
  return changed;
}
