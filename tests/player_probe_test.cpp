/*
 * Starts fake processes with chosen command lines and asks spotify_running whether it sees the
 * player. Each body runs through RUN_ISOLATED_OR_SKIP in a PID namespace of its own, so processes
 * of the host, a real player among them, cannot change the answer. The body runs in another
 * process and can only hand back a string, so it packs its findings into text and the expectations
 * are made outside it.
 */
#include "player_probe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/isolation.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::string_literals;

struct CommandLineCase {
  const char* what;
  std::vector<std::string> argv;  // empty: start no process at all
  bool running;
};

void PrintTo(const CommandLineCase& command_line, std::ostream* os) { *os << command_line.what; }

class Probe : public testing::TestWithParam<CommandLineCase> {};

TEST_P(Probe, FindsTheMarkerOnlyWhereTheFirstTokenOfACommandLineHoldsIt) {
  const std::vector<std::string> argv = GetParam().argv;
  RUN_ISOLATED_OR_SKIP(result, [&] {
    // Pid 0 stands for "nothing started", and end_process ignores it. A failed spawn returns a
    // text that is neither "true" nor "false", so the test fails instead of passing as "not
    // running".
    const pid_t pid = argv.empty() ? 0 : spawn_fake_process(argv);
    if (pid < 0) {
      return "spawn failed"s;
    }
    const bool running = spotify_running();
    end_process(pid);
    return running ? "true"s : "false"s;
  });
  EXPECT_EQ(result.output, GetParam().running ? "true" : "false");
}

// The kernel shows arguments joined by NUL bytes, and NUL does not end a token. {"/bin/sh", "-c",
// "/usr/bin/spotify"} is therefore one token that holds the marker, while the space in "echo x"
// ends the token before the marker is reached. In the split row a NUL stands between "spot" and
// "ify", so the marker never appears.
INSTANTIATE_TEST_SUITE_P(
    , Probe,
    testing::Values(
        CommandLineCase{"no_such_process", {}, false},
        CommandLineCase{"program_path", {"/usr/bin/spotify"}, true},
        CommandLineCase{
            "program_path_with_arguments", {"/usr/bin/spotify", "--uri", "spotify:track:1"}, true},
        CommandLineCase{"arguments_with_spaces_after_the_marker", {"/usr/bin/spotify", "a b", "c\td"}, true},
        CommandLineCase{"longer_path_beginning_with_marker", {"/usr/bin/spotify-launcher"}, true},
        CommandLineCase{"marker_inside_a_longer_path", {"/opt/usr/bin/spotify.real"}, true},
        CommandLineCase{"shell_running_the_marker", {"/bin/sh", "-c", "/usr/bin/spotify"}, true},
        CommandLineCase{"editor_given_the_marker_as_file", {"vi", "/usr/bin/spotify"}, true},
        CommandLineCase{
            "marker_after_an_argument_with_a_space", {"/bin/sh", "-c", "echo x", "/usr/bin/spotify"}, false},
        CommandLineCase{"marker_after_an_argument_with_a_tab", {"less", "a\tb", "/usr/bin/spotify"}, false},
        CommandLineCase{
            "marker_after_a_space_in_the_same_argument", {"/bin/sh", "-c", "exec /usr/bin/spotify"}, false},
        CommandLineCase{"marker_split_across_arguments", {"/usr/bin/spot", "ify"}, false},
        CommandLineCase{"marker_cut_short", {"/usr/bin/spotif"}, false},
        CommandLineCase{"marker_in_other_case", {"/usr/bin/Spotify"}, false},
        CommandLineCase{"non_ascii_bytes_are_not_white_space", {"x", "\xa0\x85", "/usr/bin/spotify"}, true}),
    [](const testing::TestParamInfo<CommandLineCase>& param_info) {
      return std::string(param_info.param.what);
    });

TEST_F(Probe, SeesAProcessThatStartsAfterAnEarlierCallAndForgetsOneThatEnded) {
  RUN_ISOLATED_OR_SKIP(result, [] {
    // One digit per call, before, during and after the process's life, hence "010". end_process
    // also reaps the process, so it has left /proc by the third call.
    std::string seen = spotify_running() ? "1" : "0";
    const pid_t pid = spawn_fake_process({"/usr/bin/spotify"});
    seen += spotify_running() ? "1" : "0";
    end_process(pid);
    seen += spotify_running() ? "1" : "0";
    return seen;
  });
  EXPECT_EQ(result.output, "010");
}

// Drops every capability, so that root too is held to permission bits.
bool drop_capabilities() {
  // Version 3 of the call takes two data structs, 32 capabilities in each. Leaving both zeroed
  // clears every set, and the zero pid in the header means the calling thread.
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[2] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(Probe, ReportsAnUnreadableProcOnStdoutOnEveryCallAndAnswersFalse) {
  RUN_ISOLATED_OR_SKIP(result, [] {
    // Must start before /proc is covered, because spawn_fake_process reads the new command line
    // from there.
    const pid_t pid = spawn_fake_process({"/usr/bin/spotify"});  // running, but out of sight
    const TempDir parent;
    const std::string scratch = parent.path() + "/noproc";
    // A directory with mode 0 is mounted over /proc. Capabilities go last, since the mount itself
    // needs them; without them the mode applies to root as well, and opening gives EACCES, 13.
    if (::mkdir(scratch.c_str(), 0) != 0 ||
        ::mount(scratch.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0 || !drop_capabilities()) {
      return "setup failed: "s + std::strerror(errno);
    }
    const int capture = ::memfd_create("stdout", MFD_CLOEXEC);
    // Keeps text already buffered out of the capture file.
    std::fflush(stdout);
    ::dup2(capture, STDOUT_FILENO);
    std::string answers = spotify_running() ? "true " : "false ";
    answers += spotify_running() ? "true\n" : "false\n";
    std::fflush(stdout);
    end_process(pid);
    char buffer[256];
    // Reads from offset 0, as the writes have moved the file's own position to the end.
    const ssize_t n = ::pread(capture, buffer, sizeof buffer, 0);
    ::rmdir(scratch.c_str());
    return answers + std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  });
  EXPECT_EQ(result.output, "false false\nError(13) opening /proc/\nError(13) opening /proc/\n");
}

}  // namespace
