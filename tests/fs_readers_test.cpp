/*
 * Runs getdir and getfile on real paths, mostly inside a scratch directory that each test makes
 * for itself. Parameterized rows supply the path or content together with the expected answer, and
 * the plain tests cover what does not fit a row: directory order, a stdout that refuses writes,
 * and descriptor leaks. Output is captured around the calls because it is part of what is
 * promised: getdir reports a failed open as an errno value plus a line on stdout, while getfile
 * says nothing and answers with the empty token.
 */
#include "fs_readers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace std::string_literals;

// `make` builds the failing path when the test runs, since the scratch directory does not exist
// yet when the rows are listed. `error` is used twice: as the expected return value and as the
// number inside the printed line.
struct GetdirFailure {
  const char* what;
  std::string (*make)(const TempDir&);
  int error;
};

// Names each case in test output, so test names stay the same between builds.
void PrintTo(const GetdirFailure& failure, std::ostream* os) { *os << failure.what; }

class Getdir : public testing::TestWithParam<GetdirFailure> {};

TEST_F(Getdir, AppendsEveryEntryIncludingDotsInDirectoryOrderAfterExistingNames) {
  TempDir dir;
  dir.write("b", "");
  dir.write("a", "");
  dir.write(".hidden", "");
  std::vector<std::string> names = {"kept"};

  // A successful call must print nothing, so stdout is captured here too.
  testing::internal::CaptureStdout();
  EXPECT_EQ(getdir(dir.path(), names), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Index 0 holds the name that was there before the call, so comparisons start at 1. Sorting
  // works on a copy, because `names` itself must keep the directory's order for the comparison
  // with the walker below.
  std::vector<std::string> sorted(names.begin() + 1, names.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names.front(), "kept");
  EXPECT_EQ(sorted, (std::vector<std::string>{".", "..", ".hidden", "a", "b"}));
  // The order is the directory's own, which the standard library's walker
  // (it leaves out the dots) reads independently.
  std::vector<std::string> walked;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    walked.push_back(entry.path().filename().string());
  }
  std::vector<std::string> undotted;
  std::copy_if(names.begin() + 1, names.end(), std::back_inserter(undotted),
               [](const std::string& name) { return name != "." && name != ".."; });
  EXPECT_EQ(undotted, walked);
}

TEST_P(Getdir, WritesTheErrorLineToStdoutAndLeavesTheListAlone) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  std::vector<std::string> names = {"kept"};

  // The result is stored and both captures are ended before the first expectation, so that a
  // failure message goes to the real output and not into the captured text.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int32_t result = getdir(path, names);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(result, GetParam().error);
  // The path is printed just as it was passed, trailing slash included. With ENOENT being 2 on
  // Linux, the "missing" row expects "Error(2) opening D/missing" and a newline, D being the
  // scratch directory.
  EXPECT_EQ(out, "Error(" + std::to_string(GetParam().error) + ") opening " + path + "\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

INSTANTIATE_TEST_SUITE_P(
    , Getdir,
    testing::Values(GetdirFailure{"missing", [](const TempDir& d) { return d.path() + "/missing"; }, ENOENT},
                    GetdirFailure{"not_a_directory", [](const TempDir& d) { return d.write("file", "x"); },
                                  ENOTDIR},
                    GetdirFailure{"path_with_trailing_slash",
                                  [](const TempDir& d) { return d.path() + "/missing/"; }, ENOENT}),
    [](const testing::TestParamInfo<GetdirFailure>& param_info) {
      return std::string(param_info.param.what);
    });

TEST_F(Getdir, ReturnsTheOpenFailureEvenWhenTheErrorLineCannotBeWritten) {
  TempDir dir;
  std::vector<std::string> names;
  // Empties the stdio buffer while descriptor 1 is still the real stdout; text left in it would be
  // sent to the full device or dropped by the purge below.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  // Every write to /dev/full fails with ENOSPC. The assertion on it comes before stdout is
  // replaced, so leaving the test there does not lose the real stdout.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << "/dev/full is needed for this test";
  ::dup2(full, STDOUT_FILENO);
  ::close(full);

  const int32_t result = getdir(dir.path() + "/missing", names);

  // Has to happen before the descriptor is put back, or the buffered line would reach the real
  // stdout later. Clearing the error flag keeps the failed write from marking the stream for the
  // tests that follow.
  __fpurge(stdout);  // drop the line that could not be written
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // The error of the open must survive the failed write: ENOENT, not ENOSPC. It is checked only
  // now, when a failure message can be seen again.
  EXPECT_EQ(result, ENOENT);
  EXPECT_TRUE(names.empty());
}

// Content and token are std::string, not C strings, so that a row can hold NUL bytes.
struct TokenCase {
  const char* what;
  std::string content;
  std::string token;
};

void PrintTo(const TokenCase& token_case, std::ostream* os) { *os << token_case.what; }

class Getfile : public testing::TestWithParam<TokenCase> {};

TEST_P(Getfile, ReturnsTheFirstTokenAndWritesNothing) {
  TempDir dir;
  const std::string path = dir.write("file", GetParam().content);

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const std::string token = getfile(path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(token, GetParam().token);
}

// 1 << 20 is 1048576 bytes. The rows want this token back whole, so kTokenLimit cannot be smaller
// than that.
const std::string kLong(1 << 20, 'x');
const std::string kAtLimit(kTokenLimit, 'x');
const std::string kLongSpaces(10000, ' ');

// The s suffix keeps the bytes after a NUL, which a plain literal would lose on conversion. One
// byte past the limit gives the empty token, not a shortened one. In the last row 4095 spaces put
// "a" at offset 4095, the last byte of a 4096-byte block, and "bcdef" in the next; the token ends
// at offset 9101, so it touches three such blocks.
INSTANTIATE_TEST_SUITE_P(
    , Getfile,
    testing::Values(
        TokenCase{"empty", "", ""}, TokenCase{"only_white_space", " \t\n\v\f\r  \n", ""},
        TokenCase{"leading_white_space_skipped", "\n  12 34\n", "12"},
        TokenCase{"no_trailing_newline", "1", "1"}, TokenCase{"value_then_other_value", "1 0", "1"},
        TokenCase{"nul_is_part_of_token", "ab\0cd\0ef gh"s, "ab\0cd\0ef"s},
        TokenCase{"space_ends_token", "a b", "a"}, TokenCase{"tab_ends_token", "a\tb", "a"},
        TokenCase{"newline_ends_token", "a\nb", "a"}, TokenCase{"vertical_tab_ends_token", "a\vb", "a"},
        TokenCase{"form_feed_ends_token", "a\fb", "a"}, TokenCase{"carriage_return_ends_token", "a\rb", "a"},
        TokenCase{"other_control_bytes_are_not_white_space", "a\x1c\x1d\x1e\x1f\x7f\x85\xa0z",
                  "a\x1c\x1d\x1e\x1f\x7f\x85\xa0z"},
        TokenCase{"long_token_is_returned_whole", kLong + "\nrest", kLong},
        TokenCase{"token_at_the_limit_is_returned_whole", "\n\n" + kAtLimit + " rest", kAtLimit},
        TokenCase{"token_past_the_limit_is_no_token", kAtLimit + "y", ""},
        TokenCase{"value_followed_by_more_than_a_read",
                  "1\n" + std::string(std::size_t{3} * 4096, '0') + " 2\n", "1"},
        TokenCase{"white_space_longer_than_a_read", kLongSpaces + "7 8", "7"},
        TokenCase{"token_across_read_boundaries",
                  std::string(4095, ' ') + "abcdef" + std::string(5000, 'g') + " h",
                  "abcdef" + std::string(5000, 'g')}),
    [](const testing::TestParamInfo<TokenCase>& param_info) { return std::string(param_info.param.what); });

TEST_F(Getfile, ReturnsTheEmptyTokenWhenThereIsNoFileToRead) {
  TempDir dir;
  ::mkdir((dir.path() + "/directory").c_str(), 0755);
  // These fail at different steps: the missing and the empty path cannot be opened, while a
  // directory can be opened for reading but then fails on read with EISDIR.
  for (const std::string& path : {dir.path() + "/missing", dir.path() + "/directory", std::string()}) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(getfile(path), "") << path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(Getfile, LeavesNoDescriptorOpen) {
  TempDir dir;
  const std::string path = dir.write("file", "1\n");
  // open returns the lowest free descriptor number, so opening and closing one file shows where
  // the free numbers begin. A descriptor leaked by either call in the loop would take that number,
  // and `after` would come out higher.
  const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(before);
  for (int i = 0; i < 100; ++i) {
    getfile(path);
    getfile(dir.path() + "/missing");
  }
  const int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(after);
  EXPECT_EQ(after, before);
}

}  // namespace
