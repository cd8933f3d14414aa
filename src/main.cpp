// Keeps a music player in step with the number in ~/.scripts/playstate for as
// long as the player runs, and prints a play or pause glyph on every change.

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fs_readers.hpp"
#include "parse_state.hpp"
#include "player_probe.hpp"

namespace {

constexpr useconds_t kPassPause = 100000;
constexpr int32_t kInitialState = -1;
constexpr std::string_view kStateSuffix = "/.scripts/playstate";
// U+F04B and U+F04C in UTF-8: an icon font draws them as play and pause.
constexpr std::string_view kPlayLine = "\xEF\x81\x8B\n";
constexpr std::string_view kPauseLine = "\xEF\x81\x8C\n";

// getpwuid's errno when it finds no record, as opposed to failing to read
// the database: 0, or one of the codes getpwuid(3) lists for "not found".
bool record_missing(int error) {
  return error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
}

// Shows the new state first, so the bar updates even if the command hangs,
// then runs the command. Its status is ignored on purpose: a missing or
// failing player tool must not stop the follower.
void announce(std::string_view line, const char* command) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  [[maybe_unused]] const int status = std::system(command);
}

}  // namespace

int main() {
  const uid_t uid = ::getuid();
  errno = 0;
  const passwd* account = ::getpwuid(uid);
  if (account == nullptr) {
    if (record_missing(errno)) {
      std::fprintf(stderr, "playstate-follow: no account record for user ID %lu\n",
                   static_cast<unsigned long>(uid));
    } else {
      std::fprintf(stderr, "playstate-follow: cannot read the account database for user ID %lu: %s\n",
                   static_cast<unsigned long>(uid), std::strerror(errno));
    }
    return 1;
  }
  if (account->pw_dir == nullptr || account->pw_dir[0] == '\0') {
    std::fprintf(stderr, "playstate-follow: the account record for user ID %lu has no home directory\n",
                 static_cast<unsigned long>(uid));
    return 1;
  }
  // The account database, not $HOME: the state file belongs to the real user.
  const std::string state_path = std::string(account->pw_dir).append(kStateSuffix);

  int32_t last_state = kInitialState;
  while (spotify_running()) {
    ::usleep(kPassPause);
    // A token that is no number (an empty file mid-rewrite, say) changes
    // nothing, so the next good value is compared with the last one acted on.
    const std::optional<int32_t> state = parse_state(getfile(state_path));
    if (!state || *state == last_state) {
      continue;
    }
    last_state = *state;
    if (last_state == 0) {
      announce(kPlayLine, "playerctl pause");
    } else if (last_state == 1) {
      announce(kPauseLine, "playerctl play");
    }
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return 0;
}
