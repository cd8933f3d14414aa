#ifndef PLAYSTATE_FOLLOW_RULE_HPP
#define PLAYSTATE_FOLLOW_RULE_HPP

#include <cstdint>
#include <string>
#include <string_view>

// The last state before the first pass: no value has been seen yet.
constexpr int32_t kInitialState = -1;

// The line shown while paused: U+F04B in UTF-8, which an icon font draws as
// the play icon, the action a click would take next.
constexpr std::string_view kPausedLine = "\xEF\x81\x8B\n";
// The line shown while playing: U+F04C, drawn as the pause icon.
constexpr std::string_view kPlayingLine = "\xEF\x81\x8C\n";

// What one pass does with the token it read.
struct FollowStep {
  int32_t last_state;     // the last state from now on
  std::string_view line;  // the line to show first, or empty for none
  const char* command;    // the player command to run, or nullptr for none
};

// Returns the pass's step from `last_state` and `token`, the state file's
// first token as getfile returns it. A number equal to `last_state`, or a
// token that is no number by parse_state's rule, does nothing and keeps
// `last_state`, so the next good value is compared with the last one acted
// on. Another number becomes the last state; 0 also shows kPausedLine and
// runs kPauseCommand, 1 shows kPlayingLine and runs kPlayCommand, each acting
// on the watched player alone, and any other number does nothing more.
FollowStep follow_step(int32_t last_state, const std::string& token);

#endif  // PLAYSTATE_FOLLOW_RULE_HPP
