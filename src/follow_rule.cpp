/*
 * Turns a token and the last state into the next state and, on some changes, a command to run.
 */
#include "follow_rule.hpp"

#include <optional>

#include "parse_state.hpp"
#include "watched_player.hpp"

FollowStep follow_step(int32_t last_state, const std::string& token) {
  const std::optional<int32_t> state = parse_state(token);
  if (!state || *state == last_state) {
    return {last_state, {}, nullptr};
  }
  if (*state == 0) {
    return {0, kPausedLine, kPauseCommand};
  }
  if (*state == 1) {
    return {1, kPlayingLine, kPlayCommand};
  }
  // Other numbers run nothing but are remembered, so the sequence 1, 5, 1 plays again.
  return {*state, {}, nullptr};
}
