/*
 * Checks the sync's building blocks one at a time: reading a status line, turning file stamps into
 * bounded times, choosing what to write, cutting a stream into lines and describing a child's end.
 * Most are tables of inputs and answers that lean on the edges, such as the int64 limits. The last
 * test forks real children, so it depends on the system's process calls.
 */
#include "sync_rule.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "player_watch.hpp"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

// The match is exact: other case or a trailing space gives nullopt, which is distinct from the
// state 0.
TEST(WantedState, ComesFromTheStatusLine) {
  const struct {
    const char* line;
    std::optional<int32_t> wanted;
  } lines[] = {{"Playing", 1},
               {"Paused", 0},
               {"Stopped", 0},
               {"", 0},
               {"No players found", std::nullopt},
               {"playing", std::nullopt},
               {"Playing ", std::nullopt}};
  for (const auto& line : lines) {
    SCOPED_TRACE(std::string("line '") + line.line + "'");
    EXPECT_EQ(wanted_state(line.line), line.wanted);
  }
}

// INT64_MAX / kSecond is 9'223'372'036. That second already clamps, although its product alone
// would fit, because adding 999'999'999 ns to it would not; the second before it is still computed
// exactly.
TEST(ClampedNs, MultipliesOnlyWhatInt64Holds) {
  const struct {
    const char* what;
    int64_t seconds;
    int64_t nanoseconds;
    int64_t ns;
  } times[] = {
      {"the epoch", 0, 0, 0},
      {"a time of day", 1'800'000'000, 5, 1'800'000'000 * kSecond + 5},
      {"before the epoch", -2, 500, -2 * kSecond + 500},
      {"the last whole second that fits", INT64_MAX / kSecond - 1, 999'999'999,
       (INT64_MAX / kSecond - 1) * kSecond + 999'999'999},
      {"2300-01-01", 10'413'792'000, 0, INT64_MAX},
      {"the first second past the limit", INT64_MAX / kSecond, 0, INT64_MAX},
      {"the largest stamp", INT64_MAX, 999'999'999, INT64_MAX},
      {"the earliest stamp", INT64_MIN, 0, INT64_MIN},
  };
  for (const auto& time : times) {
    SCOPED_TRACE(time.what);
    EXPECT_EQ(clamped_ns(time.seconds, time.nanoseconds), time.ns);
  }
}

TEST(StartChangeTime, IsTheFilesAgeBackClampedToASecond) {
  const int64_t real = 1'800'000'000 * kSecond;
  const int64_t mono = 5000 * kSecond;
  EXPECT_EQ(start_change_time(real - 300, real, mono), mono - 300);
  EXPECT_EQ(start_change_time(real - 3600 * kSecond, real, mono), mono - kFileWinsNs);
  // A stamp in the future, as a clock set back leaves it: a change made now.
  EXPECT_EQ(start_change_time(real + 3600 * kSecond, real, mono), mono);
  EXPECT_EQ(start_change_time(INT64_MAX, real, mono), mono);
  // `real` minus INT64_MIN exceeds int64, so the age has to be bounded without that plain
  // subtraction.
  EXPECT_EQ(start_change_time(INT64_MIN, real, mono), mono - kFileWinsNs);
}

struct ContentCase {
  const char* what;
  std::string token;
  int32_t wanted;
  std::string content;
};
void PrintTo(const ContentCase& content, std::ostream* os) { *os << content.what; }

class SyncedState : public testing::TestWithParam<ContentCase> {};

// The token counts by its leading number, so "01" and "1x" are kept for 1. "x" is replaced even
// when 0 is wanted: having no number is not the same as zero.
TEST_P(SyncedState, WritesOnlyWhenTheFollowerWouldReadAnotherNumber) {
  EXPECT_EQ(synced_state(GetParam().token, GetParam().wanted), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    , SyncedState,
    testing::Values(ContentCase{"one_kept", "1", 1, ""}, ContentCase{"zero_kept", "0", 0, ""},
                    ContentCase{"leading_zero_kept", "01", 1, ""}, ContentCase{"plus_sign_kept", "+1", 1, ""},
                    ContentCase{"minus_zero_kept", "-0", 0, ""},
                    ContentCase{"trailing_letters_kept", "1x", 1, ""},
                    ContentCase{"one_replaced", "1", 0, "0\n"}, ContentCase{"zero_replaced", "0", 1, "1\n"},
                    ContentCase{"other_number_replaced", "2", 1, "1\n"},
                    ContentCase{"no_number_replaced", "x", 0, "0\n"},
                    ContentCase{"empty_replaced", "", 1, "1\n"}),
    [](const testing::TestParamInfo<ContentCase>& param_info) { return std::string(param_info.param.what); });

TEST(TakeLines, SplitsAcrossChunksAndBoundsAnEndlessLine) {
  std::string pending;
  std::vector<std::string> lines;
  take_lines(pending, "Play", lines, 16);
  EXPECT_TRUE(lines.empty());
  // Completes the "Play" held over in `pending`. The blank line must come out as a line too, since
  // an empty status has a meaning of its own.
  take_lines(pending, "ing\n\nPaused\nSto", lines, 16);
  EXPECT_EQ(lines, (std::vector<std::string>{"Playing", "", "Paused"}));
  EXPECT_EQ(pending, "Sto");
  lines.clear();
  // "Sto" and 20 more bytes make 23, over the limit of 16 with no newline, so the whole partial
  // line is thrown away.
  take_lines(pending, std::string(20, 'x'), lines, 16);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(pending, "");
}

TEST(WaitForEnd, TellsHowAChildEndedOrThatItCouldNotBeWaitedFor) {
  // The child leaves through _exit, which skips the exit handlers and buffered output it inherited
  // from the test process.
  const pid_t exited = ::fork();
  if (exited == 0) {
    ::_exit(3);
  }
  EXPECT_EQ(wait_for_end(exited), "exit status 3");
  const pid_t killed = ::fork();
  if (killed == 0) {
    ::pause();
    ::_exit(0);
  }
  ::kill(killed, SIGKILL);
  EXPECT_EQ(wait_for_end(killed), "signal 9");
  // This process is no child of its own.
  EXPECT_EQ(wait_for_end(::getpid()), "no wait status: No child processes");
}

}  // namespace
