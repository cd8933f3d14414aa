// Keeps a music player in step with the number in ~/.scripts/playstate for as
// long as the player runs, and prints a play or pause glyph on every change.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "account.hpp"
#include "fs_readers.hpp"
#include "parse_state.hpp"
#include "player_probe.hpp"

namespace {

constexpr useconds_t kPassPause = 100000;
constexpr int32_t kInitialState = -1;
// U+F04B and U+F04C in UTF-8: an icon font draws them as play and pause.
constexpr std::string_view kPlayLine = "\xEF\x81\x8B\n";
constexpr std::string_view kPauseLine = "\xEF\x81\x8C\n";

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
  const std::string state_file = state_path(error);
  if (state_file.empty()) {
    std::fprintf(stderr, "playstate-follow: %s\n", error.c_str());
    return 1;
  }

  int32_t last_state = kInitialState;
  while (spotify_running()) {
    ::usleep(kPassPause);
    // A token that is no number (an empty file mid-rewrite, say) changes
    // nothing, so the next good value is compared with the last one acted on.
    const std::optional<int32_t> state = parse_state(getfile(state_file));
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
