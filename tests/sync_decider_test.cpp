/*
 * Plays scripted sequences of events into a SyncDecider and checks, at chosen steps, how long poll
 * should sleep and which state is due. A row is the time of the file's last change at the start
 * and a list of steps built by small helpers; one test body walks the list in order against a
 * decider of its own, so an expectation depends on the steps before it. Times are plain numbers
 * handed in with the steps, so no clock is read and a wait of seconds costs nothing. The tables
 * that follow the body cover one rule each and all run through it.
 */
#include "sync_decider.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sync_rule.hpp"

namespace {

// Moments are counted in nanoseconds, so 10 * kS + 300 * kMs is 10.3 s. The timeout for poll is in
// milliseconds instead: asked at 10.3 s about a report that may be written at 11 s, the decider
// must answer 700.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;
// A state file that never changed, as the sync starts with a missing one.
constexpr int64_t kNever = std::numeric_limits<int64_t>::min() / 2;

// One thing told to the decider, or one look at what it says, at a moment.
struct Step {
  // The kind decides which of the other fields the test reads; the rest keep their defaults. kDone
  // is the default kind, so an empty Step is already a complete step.
  enum Kind : std::uint8_t { kFileChanged, kHeard, kConfirmed, kDone, kExpect } kind = kDone;
  // Not read for kConfirmed and kDone, whose calls take no time.
  int64_t at = 0;
  std::string line;                   // kHeard: the watch's line
  std::optional<bool> appeared;       // kHeard: checked when given
  // No value means the player gave no answer, which drops the waiting report. An empty string is
  // an answer, that there is no player, and so agrees with an empty line heard before.
  std::optional<std::string> status;  // kConfirmed: the player's answer
  // The default is poll's value for sleeping without a limit, expected when no report is waiting.
  int timeout_ms = -1;                // kExpect
  // 1 for playing, 0 for paused, stopped or gone. No value means nothing may be written at this
  // moment; rows write that as {}, which is not the same as the state 0.
  std::optional<int32_t> due;         // kExpect
};

Step changed(int64_t at) {
  Step step;
  step.kind = Step::kFileChanged;
  step.at = at;
  return step;
}
// Leaves appeared unset, so what the decider returns for the line is not checked; rows about the
// player's arrival use appears instead.
Step heard(const char* line, int64_t at) {
  Step step;
  step.kind = Step::kHeard;
  step.at = at;
  step.line = line;
  return step;
}
Step appears(const char* line, int64_t at, bool appeared) {
  Step step = heard(line, at);
  step.appeared = appeared;
  return step;
}
// Answers are compared by state and not by word: after "Paused", the answer "Stopped" keeps the
// report due, since both are 0, while "Playing" drops it.
Step confirmed(std::optional<std::string> status) {
  Step step;
  step.kind = Step::kConfirmed;
  step.status = std::move(status);
  return step;
}
// Says that the due report has been acted on. Until then the same state stays due, as in the row
// that finds 0 due at 11 s and again at 12 s.
Step done() { return Step{}; }
// At `at`: poll sleeps `timeout_ms`, and `due` is due to be written.
Step expect(int64_t at, int timeout_ms, std::optional<int32_t> due) {
  // The two expected values have to fit each other: a state that is due goes with a timeout of 0,
  // a report still waiting with a positive timeout and {}, and no report at all with -1 and no
  // state.
  Step step;
  step.kind = Step::kExpect;
  step.at = at;
  step.timeout_ms = timeout_ms;
  step.due = due;
  return step;
}
// At `at`: nothing waits to be written.
Step idle(int64_t at) { return expect(at, -1, std::nullopt); }

struct DeciderCase {
  const char* what;
  // When the file last changed before the first step, in nanoseconds. kNever is half the lowest
  // int64_t, so that taking it from a time such as 50 s still fits the type; with the lowest value
  // itself the difference would overflow.
  int64_t changed_at_start;
  // Played from first to last, but their times need not rise: one row hears a report timed 9 s
  // after feeding a change at 10 s, to show that the times decide and not the order of the calls.
  std::vector<Step> steps;
};
void PrintTo(const DeciderCase& row, std::ostream* os) { *os << row.what; }

// Has no members of its own; it ties the parameter type to a name that each table can be
// instantiated for.
class SyncDeciderRules : public testing::TestWithParam<DeciderCase> {};

TEST_P(SyncDeciderRules, WakeAndWriteWhenTheRulesSay) {
  SyncDecider decider(GetParam().changed_at_start);
  int number = 0;
  for (const Step& step : GetParam().steps) {
    // Steps count from 1, so the number in a failure message can be matched to the row's list.
    SCOPED_TRACE("step " + std::to_string(++number));
    switch (step.kind) {
      case Step::kFileChanged:
        // A change drops the report that waits and starts the file's second again. With changes at
        // 10 s and 10.8 s and a report at 10.9 s, 800 ms are left at 11 s and the report is due at
        // 11.8 s. A report timed exactly at the change is not stale and waits the whole second.
        decider.file_changed(step.at);
        break;
      case Step::kHeard: {
        // Called even when the result is not checked, because the call is also what feeds the
        // report in. A line that is no status, such as "playing" in lower case, must leave a
        // waiting report as it was.
        const bool appeared = decider.heard(step.line, step.at);
        if (step.appeared) {
          // Arrival is judged apart from writing: a status older than the file's last change is
          // never written, yet it still counts as the player appearing. Only a status with no
          // player known before it does, so a second status in a row gives false.
          EXPECT_EQ(appeared, *step.appeared) << "whether '" << step.line << "' says the player appeared";
        }
        break;
      }
      case Step::kConfirmed:
        // Only an answer that contradicts the report, or none at all, ends its wait. One that
        // agrees leaves it due, so a change fed between this step and done can still drop it.
        decider.confirmed(step.status);
        break;
      case Step::kDone:
        decider.done();
        break;
      case Step::kExpect:
        // Part of a millisecond counts as a whole one: 1 ns before the report is due the timeout
        // must be 1, since 0 would wake poll with nothing to write. When two waits apply, the
        // later end counts. With a change at 10 s, an empty line at 10.1 s could go at 10.3 s but
        // waits for 11 s, so 700 ms are left at 10.3 s; one heard at 10.9 s waits until 11.1 s, so
        // 100 ms are left at 11 s.
        EXPECT_EQ(decider.timeout_ms(step.at), step.timeout_ms) << "the poll timeout";
        // Asking does not use the report up, so a row can look several times, before and after the
        // moment it falls due.
        EXPECT_EQ(decider.due(step.at), step.due) << "the state due";
        break;
    }
  }
}

// Makes the row's text the last part of the test's name, so it must be unique within its table and
// hold only letters, digits and underscores.
std::string row_name(const testing::TestParamInfo<DeciderCase>& info) { return info.param.what; }

// The file wins for a second after it changes: a report inside it is
// written when the second is over, and not a moment before.
INSTANTIATE_TEST_SUITE_P(
    FileWinsForASecond, SyncDeciderRules,
    testing::Values(DeciderCase{"a_report_inside_the_second_is_due_when_it_is_over",
                                kNever,
                                {changed(10 * kS), heard("Paused", 10 * kS + 300 * kMs),
                                 expect(10 * kS + 300 * kMs, 700, {}), expect(11 * kS - 1, 1, {}),
                                 expect(11 * kS, 0, 0), expect(12 * kS, 0, 0)}},
                    DeciderCase{"a_report_at_the_change_waits_the_whole_second",
                                kNever,
                                {changed(10 * kS), heard("Playing", 10 * kS), expect(10 * kS, 1000, {}),
                                 expect(11 * kS, 0, 1)}},
                    DeciderCase{"a_report_long_after_the_change_is_due_at_once",
                                kNever,
                                {changed(10 * kS), heard("Paused", 50 * kS), expect(50 * kS, 0, 0)}},
                    DeciderCase{"a_report_with_no_change_ever_is_due_at_once",
                                kNever,
                                {heard("Playing", 5 * kS), expect(5 * kS, 0, 1)}},
                    DeciderCase{"the_second_counts_from_the_change_found_at_start",
                                10 * kS,
                                {heard("Paused", 10 * kS + 100 * kMs), expect(10 * kS + 999 * kMs, 1, {}),
                                 expect(11 * kS, 0, 0)}},
                    DeciderCase{
                        "the_second_counts_from_the_latest_change",
                        kNever,
                        {changed(10 * kS), changed(10 * kS + 800 * kMs), heard("Paused", 10 * kS + 900 * kMs),
                         expect(11 * kS, 800, {}), expect(11 * kS + 800 * kMs, 0, 0)}}),
    row_name);

// A report heard before the file's last change is stale: never written.
INSTANTIATE_TEST_SUITE_P(
    StaleReport, SyncDeciderRules,
    testing::Values(DeciderCase{"a_report_waiting_when_the_file_changes_is_dropped",
                                kNever,
                                {changed(10 * kS), heard("Paused", 10 * kS + 200 * kMs),
                                 changed(10 * kS + 500 * kMs), idle(10 * kS + 500 * kMs), idle(20 * kS)}},
                    DeciderCase{"a_due_report_is_dropped_by_a_change_before_it_is_written",
                                kNever,
                                {heard("Paused", 50 * kS), expect(50 * kS, 0, 0), changed(50 * kS + 1),
                                 idle(60 * kS)}},
                    DeciderCase{"a_report_timed_before_the_last_change_is_dropped",
                                kNever,
                                {changed(10 * kS), heard("Paused", 9 * kS), idle(20 * kS)}},
                    DeciderCase{"a_report_after_the_change_is_kept_beside_a_dropped_one",
                                kNever,
                                {heard("Paused", 5 * kS), changed(6 * kS), heard("Playing", 6 * kS + 1),
                                 expect(6 * kS + 1, 1000, {}), expect(7 * kS, 0, 1)}}),
    row_name);

// The empty line says the player has gone: it waits kLeftWaitNs for the
// watch's own end, and the file's second as well.
INSTANTIATE_TEST_SUITE_P(
    PlayerGone, SyncDeciderRules,
    testing::Values(DeciderCase{"the_player_gone_is_due_200_ms_after_it_was_heard",
                                kNever,
                                {heard("", 50 * kS), expect(50 * kS, 200, {}),
                                 expect(50 * kS + 200 * kMs - 1, 1, {}), expect(50 * kS + 200 * kMs, 0, 0)}},
                    DeciderCase{"the_player_gone_inside_the_second_waits_for_the_second",
                                kNever,
                                {changed(10 * kS), heard("", 10 * kS + 100 * kMs),
                                 expect(10 * kS + 300 * kMs, 700, {}), expect(11 * kS, 0, 0)}},
                    DeciderCase{"the_player_gone_late_in_the_second_waits_past_it",
                                kNever,
                                {changed(10 * kS), heard("", 10 * kS + 900 * kMs), expect(11 * kS, 100, {}),
                                 expect(11 * kS + 100 * kMs, 0, 0)}},
                    DeciderCase{"a_status_after_the_player_gone_does_not_wait",
                                kNever,
                                {heard("", 50 * kS), heard("Playing", 50 * kS + 50 * kMs),
                                 expect(50 * kS + 50 * kMs, 0, 1)}}),
    row_name);

// The lock is awaited after the confirming call; a change seen once it is
// taken is fed as a change and wins over the write.
INSTANTIATE_TEST_SUITE_P(
    ChangeDuringTheLockWait, SyncDeciderRules,
    testing::Values(DeciderCase{"a_change_seen_once_the_lock_is_taken_wins",
                                kNever,
                                {heard("Paused", 50 * kS), expect(50 * kS, 0, 0), confirmed("Paused"),
                                 expect(50 * kS, 0, 0), changed(50 * kS + 10 * kMs),
                                 idle(50 * kS + 10 * kMs)}},
                    DeciderCase{"no_change_in_the_lock_wait_leaves_the_write_due",
                                kNever,
                                {heard("Paused", 50 * kS), confirmed("Paused"),
                                 expect(50 * kS + 10 * kMs, 0, 0), done(), idle(50 * kS + 10 * kMs)}},
                    DeciderCase{"a_report_after_that_change_waits_its_second",
                                kNever,
                                {heard("Paused", 50 * kS), confirmed("Paused"), changed(50 * kS + 10 * kMs),
                                 heard("Playing", 50 * kS + 20 * kMs), expect(51 * kS, 10, {}),
                                 expect(51 * kS + 10 * kMs, 0, 1)}}),
    row_name);

// The player is asked again before a write: an answer that is not the
// report's state makes it a late echo, never written.
INSTANTIATE_TEST_SUITE_P(
    ConfirmingCall, SyncDeciderRules,
    testing::Values(DeciderCase{"an_echo_the_player_contradicts_is_dropped",
                                kNever,
                                {heard("Paused", 50 * kS), expect(50 * kS, 0, 0), confirmed("Playing"),
                                 idle(50 * kS)}},
                    DeciderCase{"no_answer_drops_the_report",
                                kNever,
                                {heard("Playing", 50 * kS), confirmed(std::nullopt), idle(50 * kS)}},
                    DeciderCase{"an_answer_that_agrees_keeps_it_due",
                                kNever,
                                {heard("Paused", 50 * kS), confirmed("Stopped"), expect(50 * kS, 0, 0)}},
                    DeciderCase{"the_player_gone_is_confirmed_by_its_absence",
                                kNever,
                                {heard("", 50 * kS), confirmed(""), expect(51 * kS, 0, 0)}},
                    DeciderCase{"the_player_gone_is_contradicted_by_a_player_playing",
                                kNever,
                                {heard("", 50 * kS), confirmed("Playing"), idle(51 * kS)}},
                    DeciderCase{"the_players_next_report_after_a_contradicted_echo_is_due",
                                kNever,
                                {heard("Paused", 50 * kS), confirmed("Playing"),
                                 heard("Playing", 50 * kS + 100 * kMs), expect(50 * kS + 100 * kMs, 0, 1)}}),
    row_name);

// Reports that come together: the latest status is the one that waits.
INSTANTIATE_TEST_SUITE_P(
    BurstOfReports, SyncDeciderRules,
    testing::Values(DeciderCase{"the_latest_report_of_the_second_wins",
                                kNever,
                                {changed(10 * kS), heard("Playing", 10 * kS + 100 * kMs),
                                 heard("Paused", 10 * kS + 200 * kMs), heard("Playing", 10 * kS + 300 * kMs),
                                 heard("Paused", 10 * kS + 400 * kMs), expect(11 * kS, 0, 0)}},
                    DeciderCase{"reports_at_one_moment_end_on_the_last",
                                kNever,
                                {heard("Playing", 50 * kS), heard("Paused", 50 * kS), expect(50 * kS, 0, 0)}},
                    DeciderCase{"a_burst_ending_with_the_player_gone_waits_from_its_last_line",
                                kNever,
                                {heard("Playing", 50 * kS), heard("", 50 * kS + 100 * kMs),
                                 expect(50 * kS + 200 * kMs, 100, {}), expect(50 * kS + 300 * kMs, 0, 0)}},
                    DeciderCase{"lines_that_are_no_status_change_nothing",
                                kNever,
                                {heard("Paused", 50 * kS), heard("No players found", 50 * kS + 1),
                                 heard("playing", 50 * kS + 2), expect(50 * kS + 2, 0, 0)}},
                    DeciderCase{"a_report_acted_on_is_gone",
                                kNever,
                                {heard("Paused", 50 * kS), done(), idle(50 * kS), idle(60 * kS)}}),
    row_name);

// The player's coming onto the bus, for the sync's word on a player the
// follower cannot see.
INSTANTIATE_TEST_SUITE_P(
    PlayerAppears, SyncDeciderRules,
    testing::Values(DeciderCase{"the_first_status_and_the_first_after_the_player_left",
                                kNever,
                                {appears("Paused", 1 * kS, true), appears("Playing", 2 * kS, false),
                                 appears("Stopped", 3 * kS, false), appears("", 4 * kS, false),
                                 appears("Playing", 5 * kS, true), appears("Paused", 6 * kS, false)}},
                    DeciderCase{"the_player_gone_with_none_before_is_no_arrival",
                                kNever,
                                {appears("", 1 * kS, false), appears("", 2 * kS, false),
                                 appears("Paused", 3 * kS, true)}},
                    DeciderCase{
                        "a_line_that_is_no_status_is_no_arrival",
                        kNever,
                        {appears("No players found", 1 * kS, false), appears("Playing", 2 * kS, true)}},
                    DeciderCase{"a_stale_status_still_arrives",
                                kNever,
                                {changed(10 * kS), appears("Playing", 9 * kS, true), idle(20 * kS)}}),
    row_name);

}  // namespace
