// Keeps the number in ~/.scripts/playstate in step with the player's own
// state, so that the bar's icon tells the truth when the player is played or
// paused from anywhere else: its window, a headset, another program.

#include <poll.h>
#include <sys/stat.h>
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
#include "change_watch.hpp"
#include "fs_readers.hpp"
#include "player_probe.hpp"
#include "player_watch.hpp"
#include "standard_fds.hpp"
#include "state_file.hpp"
#include "sync_decider.hpp"
#include "sync_lock.hpp"
#include "sync_rule.hpp"
#include "usage.hpp"
#include "watched_player.hpp"

namespace {

// No line of playerctl's is near this long; a longer one is no status.
constexpr std::size_t kLineLimit = 4096;
// Before any time a report can have: a file that is missing never changed.
constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;

template <typename Clock>
int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
// The clock every moment of the run is measured on: a clock set back moves
// no change.
int64_t now_ns() { return clock_ns<std::chrono::steady_clock>(); }

void say(const std::string& message) { std::fprintf(stderr, "playstate-sync: %s\n", message.c_str()); }

int fail(const std::string& message) {
  say(message);
  return 1;
}

// The exit status of a sync that ends because another one holds the lock:
// no failure, and the user unit starts none in its place
// (RestartPreventExitStatus=).
constexpr int kAnotherSyncRuns = 3;

// Ends a run whose lock `result` is not kTaken, saying why.
int lock_not_held(LockResult result, const std::string& error) {
  say(error);
  return result == LockResult::kHeld ? kAnotherSyncRuns : 1;
}

// When the file last changed before we looked, from its modification time.
int64_t change_time_at_start(const std::string& path) {
  struct stat status = {};
  if (::stat(path.c_str(), &status) != 0) {
    return kLongAgo;
  }
  const int64_t mtime = clamped_ns(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  return start_change_time(mtime, clock_ns<std::chrono::system_clock>(), now_ns());
}

// Reads what the watch has written into `lines`, the rest of a line kept in
// `pending`. Returns false once its output has ended.
bool read_reports(const PlayerWatch& watch, std::string& pending, std::vector<std::string>& lines) {
  std::array<char, 4096> chunk{};
  const ssize_t got = ::read(watch.fd, chunk.data(), chunk.size());
  if (got > 0) {
    take_lines(pending, std::string(chunk.data(), static_cast<std::size_t>(got)), lines, kLineLimit);
  }
  return got != 0;
}

// Says `message` when it is not the one said last, "" saying nothing: a
// trouble that lasts is told once.
void say_once(const std::string& message, std::string& said) {
  if (!message.empty() && message != said) {
    say(message);
  }
  said = message;
}

// Acts on `state`, the report due: writes it as the toggle would, unless the
// file holds it already, the player asked again says otherwise, or the file
// changes while the toggle's lock is awaited. What it finds goes to
// `decider`; a path that is no file is told once in `said`.
void write_due(int32_t state, const std::string& path, ChangeWatch& changes, SyncDecider& decider,
               std::string& said) {
  std::string error;
  const StateTarget target = find_state_file(path, error);
  if (target.kind != StateFileKind::kUsable) {
    if (target.kind == StateFileKind::kNotAFile) {
      say_once(error, said);
    } else {
      say(error);
    }
    decider.done();
    return;
  }
  // The player is asked only when a write is due, and outside the lock, so
  // that a slow answer never holds up a toggle.
  if (synced_state(getfile(target.file), state).empty()) {
    said.clear();
    decider.done();
    return;
  }
  decider.confirmed(player_status());
  if (!decider.due(now_ns())) {
    return;
  }
  const LockedStateFile file(target);
  if (changes.changed()) {
    decider.file_changed(now_ns());
  }
  if (!decider.due(now_ns())) {
    return;
  }
  const std::string content = synced_state(file.token(), state);
  if (!content.empty() && !file.replace(content, error)) {
    say(error);
  } else {
    said.clear();
  }
  decider.done();
}

constexpr const char* kUnseenPlayer =
    "the player is on the bus, but no process carries /usr/bin/spotify in its command line, so "
    "playstate-follow cannot see it; see playstate-follow(1)";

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
  if (state_file.empty()) {
    return fail(error);
  }
  SyncLock lock(sync_lock_path(state_file));
  if (const LockResult taken = lock.take(error); taken != LockResult::kTaken) {
    return lock_not_held(taken, error);
  }
  ChangeWatch changes(state_file);
  if (changes.fd() < 0) {
    return fail(std::string("cannot watch the state file: ") + std::strerror(errno));
  }
  if (!changes.trouble().empty()) {
    return fail(changes.trouble());
  }
  SyncDecider decider(change_time_at_start(file_named_by(state_file)));
  const PlayerWatch watch = start_player_watch(error);
  if (watch.pid < 0) {
    return fail(error);
  }

  std::string pending;
  std::string said_of_file;
  std::string said_of_watch;
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{changes.fd(), POLLIN, 0}, pollfd{watch.fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), decider.timeout_ms(now_ns())) < 0 && errno != EINTR) {
      return fail(std::string("cannot wait: ") + std::strerror(errno));
    }
    // The file first: a report read in the same wake-up counts as after it.
    if (changes.changed()) {
      decider.file_changed(now_ns());
    }
    say_once(changes.trouble(), said_of_watch);
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::vector<std::string> lines;
      if (!read_reports(watch, pending, lines)) {
        return fail(std::string("playerctl ") + kPlayerOption + " --follow status ended (" +
                    wait_for_end(watch.pid) + "): the session bus may have gone");
      }
      for (const std::string& line : lines) {
        if (decider.heard(line, now_ns()) && !spotify_running()) {
          say(kUnseenPlayer);
        }
      }
    }
    if (const std::optional<int32_t> state = decider.due(now_ns())) {
      write_due(*state, state_file, changes, decider, said_of_file);
    }
    // Once the state file's events are read, wherever that was: a lock gone
    // with its directory would let a second sync start.
    if (const LockResult kept = lock.keep(error); kept != LockResult::kTaken) {
      return lock_not_held(kept, error);
    }
  }
}
