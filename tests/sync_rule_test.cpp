#include "sync_rule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "player_watch.hpp"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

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

struct TimeCase {
  const char* what;
  int64_t reported;
  int64_t changed;
  bool left;
  std::optional<int64_t> when;
};
void PrintTo(const TimeCase& time, std::ostream* os) { *os << time.what; }

class DecisionTime : public testing::TestWithParam<TimeCase> {};

TEST_P(DecisionTime, LetsTheFileWinForASecondAndDropsStaleReports) {
  EXPECT_EQ(decision_time(GetParam().reported, GetParam().changed, GetParam().left), GetParam().when);
}

INSTANTIATE_TEST_SUITE_P(
    , DecisionTime,
    testing::Values(
        TimeCase{"report_long_after_the_change", 50 * kSecond, 10 * kSecond, false, 11 * kSecond},
        TimeCase{"report_within_the_second", 10 * kSecond + 300, 10 * kSecond, false, 11 * kSecond},
        TimeCase{"report_at_the_change", 10 * kSecond, 10 * kSecond, false, 11 * kSecond},
        TimeCase{"report_before_the_change_is_stale", 10 * kSecond - 1, 10 * kSecond, false, std::nullopt},
        TimeCase{"left_long_after_waits_for_the_watch", 50 * kSecond, 10 * kSecond, true,
                 50 * kSecond + kLeftWaitNs},
        TimeCase{"left_within_the_second_waits_for_the_file", 10 * kSecond, 10 * kSecond, true,
                 11 * kSecond}),
    [](const testing::TestParamInfo<TimeCase>& param_info) { return std::string(param_info.param.what); });

TEST(StartChangeTime, IsTheFilesAgeBackClampedToASecond) {
  const int64_t real = 1'800'000'000 * kSecond;
  const int64_t mono = 5000 * kSecond;
  EXPECT_EQ(start_change_time(real - 300, real, mono), mono - 300);
  EXPECT_EQ(start_change_time(real - 3600 * kSecond, real, mono), mono - kFileWinsNs);
  // A stamp in the future, as a clock set back leaves it: a change made now.
  EXPECT_EQ(start_change_time(real + 3600 * kSecond, real, mono), mono);
  EXPECT_EQ(start_change_time(INT64_MAX, real, mono), mono);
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
  take_lines(pending, "ing\n\nPaused\nSto", lines, 16);
  EXPECT_EQ(lines, (std::vector<std::string>{"Playing", "", "Paused"}));
  EXPECT_EQ(pending, "Sto");
  lines.clear();
  take_lines(pending, std::string(20, 'x'), lines, 16);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(pending, "");
}

}  // namespace
