// Keeps the number in ~/.scripts/playstate in step with the player's own
// state, so that the bar's icon tells the truth when the player is played or
// paused from anywhere else: its window, a headset, another program.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "account.hpp"
#include "fs_writers.hpp"
#include "player_watch.hpp"
#include "standard_fds.hpp"
#include "sync_rule.hpp"
#include "sync_state.hpp"
#include "usage.hpp"
#include "watched_player.hpp"

namespace {

// No line of playerctl's is near this long; a longer one is no status.
constexpr std::size_t kLineLimit = 4096;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerS = 1'000'000'000;
// Before any time a report can have: a file that is missing never changed.
constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;

template <typename Clock>
int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
// The clock every moment of the run is measured on: a clock set back moves
// no change.
int64_t now_ns() { return clock_ns<std::chrono::steady_clock>(); }

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file `path` names once its links are followed; a link that cannot be
// read names nothing else, and the path itself is watched and written.
std::string file_named_by(const std::string& path) {
  std::string ignored;
  const std::string target = resolve_links(path, ignored);
  return target.empty() ? path : target;
}

// The state file's changes, seen through inotify on the directory that holds
// it and, when it is a link, on the directory of the file it names.
class ChangeWatch {
 public:
  explicit ChangeWatch(std::string path)
      : path_(std::move(path)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~ChangeWatch() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  int fd() const { return fd_; }

  // Watches the directories that hold the path and its link's target now.
  void rewatch() {
    const std::string target = file_named_by(path_);
    names_ = {name_of(path_), name_of(target)};
    constexpr uint32_t kMask =
        IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
    for (const std::string& dir : {directory_of(path_), directory_of(target)}) {
      ::inotify_add_watch(fd_, dir.c_str(), kMask);
    }
  }

  // Reads every event waiting, without blocking. Returns true if one of them
  // changed the state file, or events were lost.
  bool changed() {
    bool changed = false;
    bool lost_a_watch = false;
    alignas(inotify_event) std::array<char, 8192> buffer{};
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got <= 0) {
        break;
      }
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if ((event->mask & IN_Q_OVERFLOW) != 0 || name == names_[0] || name == names_[1]) {
          changed = true;
        }
        lost_a_watch = lost_a_watch || (event->mask & IN_IGNORED) != 0;
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (changed || lost_a_watch) {
      rewatch();
    }
    return changed;
  }

 private:
  std::string path_;
  int fd_;
  std::array<std::string, 2> names_;
};

// When the file last changed before we looked, from its modification time.
int64_t change_time_at_start(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return kLongAgo;
  }
  const int64_t mtime = static_cast<int64_t>(status.st_mtim.tv_sec) * kNsPerS + status.st_mtim.tv_nsec;
  return start_change_time(mtime, clock_ns<std::chrono::system_clock>(), now_ns());
}

// Holds an exclusive lock on `path` for the rest of the run. Returns false
// with `error` set when another process holds it or it cannot be taken.
bool lock_for_good(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open the lock " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK
                ? "another playstate-sync is running for this account (it holds " + path + ")"
                : "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

void say(const std::string& message) { std::fprintf(stderr, "playstate-sync: %s\n", message.c_str()); }

int fail(const std::string& message) {
  say(message);
  return 1;
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (std::string error; !open_standard_descriptors(error)) {
    return fail(error);
  }
  if (arguments_given(argc, "playstate-sync")) {
    return 2;
  }
  std::string error;
  const std::string state_file = state_path(error);
  if (state_file.empty() || !make_directory_of(state_file, error) ||
      !lock_for_good(sync_lock_path(state_file), error)) {
    return fail(error);
  }

  ChangeWatch changes(state_file);
  if (changes.fd() < 0) {
    return fail(std::string("cannot watch the state file: ") + std::strerror(errno));
  }
  changes.rewatch();
  int64_t changed_ns = change_time_at_start(file_named_by(state_file));

  const PlayerWatch watch = start_player_watch(error);
  if (watch.pid < 0) {
    return fail(error);
  }

  // The latest state the player reported and when; -1 for none waiting.
  int32_t wanted = -1;
  int64_t reported_ns = 0;
  bool left = false;
  std::string pending;
  bool warned_not_a_file = false;
  for (;;) {
    // Asleep until the file or the player changes; a timeout only while a
    // report waits for the file's second to pass.
    int timeout_ms = -1;
    if (wanted >= 0) {
      const std::optional<int64_t> due = decision_time(reported_ns, changed_ns, left);
      const int64_t wait = due ? *due - now_ns() : 0;
      timeout_ms = wait <= 0 ? 0 : static_cast<int>((wait + kNsPerMs - 1) / kNsPerMs);
    }
    std::array<pollfd, 2> fds{pollfd{changes.fd(), POLLIN, 0}, pollfd{watch.fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) {
      return fail(std::string("cannot wait: ") + std::strerror(errno));
    }
    // The file first: a report read in the same wake-up counts as after it.
    if (changes.changed()) {
      changed_ns = now_ns();
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::array<char, 4096> chunk{};
      const ssize_t got = ::read(watch.fd, chunk.data(), chunk.size());
      if (got == 0) {
        int status = 0;
        ::waitpid(watch.pid, &status, 0);
        return fail(std::string("playerctl ") + kPlayerOption + " --follow status ended (" +
                    wait_status_text(status) + "): the session bus may have gone");
      }
      if (got > 0) {
        std::vector<std::string> lines;
        take_lines(pending, std::string(chunk.data(), static_cast<std::size_t>(got)), lines, kLineLimit);
        for (const std::string& line : lines) {
          if (const std::optional<int32_t> state = wanted_state(line)) {
            wanted = *state;
            reported_ns = now_ns();
            left = line.empty();
          }
        }
      }
    }
    if (wanted < 0) {
      continue;
    }
    const std::optional<int64_t> when = decision_time(reported_ns, changed_ns, left);
    if (when && now_ns() < *when) {
      continue;
    }
    if (when) {
      // A change made while we waited for a toggle's lock is newer than the
      // report: it wins.
      const auto still_wanted = [&] {
        if (changes.changed()) {
          changed_ns = now_ns();
          return false;
        }
        return true;
      };
      // A report can be an echo that arrived late (the player froze before
      // it sent it) of a state that commands sent since have changed: only
      // what the player says now, after them, is written.
      const auto player_agrees = [&] {
        const std::optional<std::string> status = player_status();
        return status && wanted_state(*status) == wanted;
      };
      switch (sync_state(state_file, wanted, player_agrees, still_wanted, error)) {
        case SyncOutcome::kNotAFile:
          if (!warned_not_a_file) {
            say(error);
          }
          warned_not_a_file = true;
          break;
        case SyncOutcome::kFailed:
          say(error);
          break;
        case SyncOutcome::kKept:
        case SyncOutcome::kWritten:
          warned_not_a_file = false;
          break;
      }
      changes.rewatch();
    }
    wanted = -1;
  }
}
