// Keeps a music player in step with the number in ~/.scripts/playstate for as
// long as the player runs, and prints a play or pause glyph on every change.

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account.hpp"
#include "follow_rule.hpp"
#include "fs_readers.hpp"
#include "output_watch.hpp"
#include "player_probe.hpp"
#include "standard_fds.hpp"

namespace {

constexpr useconds_t kPassPause = 100000;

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
  std::string error;
  // Before anything is opened: a file that took descriptor 1 or 2 would get
  // the icon lines, or a command's messages.
  if (!open_standard_descriptors(error)) {
    std::fprintf(stderr, "playstate-follow: %s\n", error.c_str());
    return 1;
  }
  const std::string state_file = state_path(error);
  if (state_file.empty()) {
    std::fprintf(stderr, "playstate-follow: %s\n", error.c_str());
    return 1;
  }

  // A write to a closed pipe ends the run, as it ends any filter, even when
  // the bar that started us ignored or blocked SIGPIPE (waybar ignores it).
  // The default action is no handler.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  // Only a pipe or a socket can lose its reader; a terminal, a file or a
  // closed descriptor 1 never stops the run.
  const bool output_has_reader = is_pipe_or_socket(STDOUT_FILENO);

  int32_t last_state = kInitialState;
  for (;;) {
    // The program writes only on a change, so without this it would learn
    // that its bar has gone only at the next change, maybe hours later. It
    // then ends as the write would have ended it: by SIGPIPE, never with 0,
    // so that a `while playstate-follow` loop ends too.
    if (output_has_reader && reader_gone(STDOUT_FILENO)) {
      std::raise(SIGPIPE);
      return 1;
    }
    if (!spotify_running()) {
      break;
    }
    ::usleep(kPassPause);
    // A token that is no number (an empty file mid-rewrite, say) changes
    // nothing, so the next good value is compared with the last one acted on.
    const FollowStep step = follow_step(last_state, getfile(state_file));
    last_state = step.last_state;
    if (step.command != nullptr) {
      announce(step.line, step.command);
    }
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return 0;
}
