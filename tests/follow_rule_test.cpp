#include "follow_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A run of passes: the token each pass reads, and what each does, one word a
// pass: "play" (the playing line and "playerctl --player=spotify play"),
// "pause" (the paused line and the same pause) or "-" (nothing). The command
// names the player: a bare one reaches whichever player sorts first.
struct PassesCase {
  const char* what;
  std::vector<std::string> tokens;
  std::vector<std::string> steps;
};
void PrintTo(const PassesCase& passes, std::ostream* os) { *os << passes.what; }

// Runs the tokens through follow_step from the initial state, as the
// follower's passes do, and names each step; a step whose line and command
// disagree is named for what is wrong.
std::vector<std::string> run(const std::vector<std::string>& tokens) {
  std::vector<std::string> steps;
  int32_t last_state = kInitialState;
  for (const std::string& token : tokens) {
    const FollowStep step = follow_step(last_state, token);
    last_state = step.last_state;
    if (step.command == nullptr) {
      steps.emplace_back(step.line.empty() ? "-" : "a line without a command");
    } else if (std::string(step.command) == "playerctl --player=spotify play") {
      steps.emplace_back(step.line == kPlayingLine ? "play" : "play with the wrong line");
    } else if (std::string(step.command) == "playerctl --player=spotify pause") {
      steps.emplace_back(step.line == kPausedLine ? "pause" : "pause with the wrong line");
    } else {
      steps.emplace_back(step.command);
    }
  }
  return steps;
}

class FollowStepRun : public testing::TestWithParam<PassesCase> {};

TEST_P(FollowStepRun, ActsOnEachChangeToZeroOrOneOnly) {
  EXPECT_EQ(run(GetParam().tokens), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    , FollowStepRun,
    testing::Values(PassesCase{"one_three_times_plays_once", {"1", "1", "1"}, {"play", "-", "-"}},
                    PassesCase{"zero_then_one_then_zero", {"0", "1", "0"}, {"pause", "play", "pause"}},
                    PassesCase{"two_then_one_plays", {"2", "1"}, {"-", "play"}},
                    PassesCase{"one_two_one_plays_twice", {"1", "2", "1"}, {"play", "-", "play"}},
                    PassesCase{"minus_one_at_start_is_no_change", {"-1", "1"}, {"-", "play"}},
                    PassesCase{"no_number_changes_nothing", {"1", "", "x", "1"}, {"play", "-", "-", "-"}},
                    PassesCase{"no_number_between_two_values", {"1", "", "0"}, {"play", "-", "pause"}},
                    PassesCase{"leading_zeros", {"01", "00"}, {"play", "pause"}},
                    PassesCase{"a_sign", {"+1", "-0"}, {"play", "pause"}},
                    PassesCase{"trailing_letters", {"1abc", "0x"}, {"play", "pause"}},
                    PassesCase{"a_second_number_after_white_space", {"1 0", "1"}, {"play", "-"}},
                    PassesCase{"largest_is_a_value", {"1", "2147483647", "1"}, {"play", "-", "play"}},
                    PassesCase{"smallest_is_a_value", {"0", "-2147483648", "0"}, {"pause", "-", "pause"}},
                    PassesCase{"past_the_bounds_is_no_number",
                               {"1", "2147483648", "-2147483649", "1"},
                               {"play", "-", "-", "-"}}),
    [](const testing::TestParamInfo<PassesCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
