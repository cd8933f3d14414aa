#include "change_watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "support/file_io.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A home with the state file in ~/.scripts, and a file beside it.
struct Home {
  TempDir dir;
  std::string scripts = dir.path() + "/.scripts";
  std::string state = scripts + "/playstate";
  std::string other = scripts + "/other";

  Home() {
    fs::create_directory(scripts);
    dir.write(".scripts/playstate", "1\n");
    dir.write(".scripts/other", "x\n");
  }
};

// Replaces the file at `path` by a rename, as the toggle and the sync do.
void replace(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  fs::rename(temporary, path);
}

// Writes into the file at `path` in place, as `echo 0 > file` does.
void write_in_place(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Returns true if a poll of `fd` would return at once.
bool readable(int fd) {
  pollfd events{fd, POLLIN, 0};
  return ::poll(&events, 1, 0) == 1;
}

struct EventCase {
  const char* what;
  std::function<void(const Home&)> act;
  bool counts;
};
void PrintTo(const EventCase& row, std::ostream* os) { *os << row.what; }

class ChangeWatchEvents : public testing::TestWithParam<EventCase> {};

TEST_P(ChangeWatchEvents, CountOnlyWhatCanChangeTheFile) {
  const Home home;
  ChangeWatch watch(home.state);
  ASSERT_GE(watch.fd(), 0);
  EXPECT_EQ(watch.trouble(), "");
  GetParam().act(home);
  EXPECT_EQ(watch.changed(), GetParam().counts);
  // Every event was read, and nothing is left to count.
  EXPECT_FALSE(watch.changed());
}

INSTANTIATE_TEST_SUITE_P(
    , ChangeWatchEvents,
    testing::Values(
        EventCase{"written_in_place", [](const Home& h) { write_in_place(h.state, "0\n"); }, true},
        EventCase{"replaced_by_a_rename", [](const Home& h) { replace(h.state, "0\n"); }, true},
        EventCase{"removed", [](const Home& h) { fs::remove(h.state); }, true},
        EventCase{"renamed_away", [](const Home& h) { fs::rename(h.state, h.scripts + "/kept"); }, true},
        EventCase{"made_anew",
                  [](const Home& h) {
                    fs::remove(h.state);
                    write_in_place(h.state, "1\n");
                  },
                  true},
        EventCase{"its_directory_removed", [](const Home& h) { fs::remove_all(h.scripts); }, true},
        EventCase{"its_directory_renamed_away",
                  [](const Home& h) { fs::rename(h.scripts, h.scripts + ".old"); }, true},
        EventCase{"nothing_done", [](const Home&) {}, false},
        EventCase{"read", [](const Home& h) { read_file(h.state); }, false},
        EventCase{
            "its_mode_changed",
            [](const Home& h) { fs::permissions(h.state, fs::perms::owner_read | fs::perms::owner_write); },
            false},
        EventCase{"another_file_written_and_replaced",
                  [](const Home& h) {
                    write_in_place(h.other, "y\n");
                    replace(h.other, "z\n");
                  },
                  false},
        EventCase{"another_file_made_and_removed",
                  [](const Home& h) {
                    write_in_place(h.scripts + "/new", "1\n");
                    fs::remove(h.scripts + "/new");
                  },
                  false},
        EventCase{"a_file_of_the_same_name_written_in_the_home",
                  [](const Home& h) { write_in_place(h.dir.path() + "/playstate", "0\n"); }, false}),
    [](const testing::TestParamInfo<EventCase>& row) { return std::string(row.param.what); });

TEST(ChangeWatch, SeesTheFileALinkNamesAndDropsTheOldTargetsWatchOnceItPointsElsewhere) {
  const Home home;
  fs::create_directory(home.dir.path() + "/elsewhere");
  fs::create_directory(home.dir.path() + "/third");
  home.dir.write("elsewhere/state", "1\n");
  fs::remove(home.state);
  fs::create_symlink("../elsewhere/state", home.state);
  ChangeWatch watch(home.state);
  ASSERT_GE(watch.fd(), 0);

  replace(home.dir.path() + "/elsewhere/state", "0\n");
  EXPECT_TRUE(watch.changed()) << "the link's file written";
  write_in_place(home.dir.path() + "/elsewhere/other", "0\n");
  EXPECT_FALSE(watch.changed()) << "another file beside the link's file written";

  fs::remove(home.state);
  fs::create_symlink("../third/state", home.state);
  EXPECT_TRUE(watch.changed()) << "the link pointed elsewhere";
  write_in_place(home.dir.path() + "/third/state", "1\n");
  EXPECT_TRUE(watch.changed()) << "the new target written";
  write_in_place(home.dir.path() + "/elsewhere/state", "1\n");
  // Its watch is gone, so that it wakes nothing.
  EXPECT_FALSE(readable(watch.fd())) << "the old target written, no longer the file";
  EXPECT_FALSE(watch.changed());
}

TEST(ChangeWatch, CountsAFullQueueAsAChangeAndSeesWritesAfterIt) {
  const Home home;
  ChangeWatch watch(home.state);
  ASSERT_GE(watch.fd(), 0);
  // Each round queues three events (made, closed, removed) on a name that
  // does not count, until the queue has no room left.
  const int64_t limit = std::stoll(read_file("/proc/sys/fs/inotify/max_queued_events"));
  const std::string scratch = home.scripts + "/scratch";
  for (int64_t round = 0; round <= limit / 3; ++round) {
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unlink(scratch.c_str());
  }
  EXPECT_TRUE(watch.changed()) << "events were lost";
  EXPECT_FALSE(watch.changed());
  replace(home.state, "0\n");
  EXPECT_TRUE(watch.changed()) << "the file written after the overflow";
  write_in_place(home.other, "0\n");
  EXPECT_FALSE(watch.changed());
}

TEST(ChangeWatch, WaitsForARemovedDirectoryAndSeesTheFileOnceItIsMadeAgain) {
  // A file in it held open, as the sync holds its lock there, keeps the
  // removed directory alive, unlinked, and it then says nothing of its going.
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a file in it held open" : "nothing in it held open");
    const Home home;
    ChangeWatch watch(home.state);
    ASSERT_GE(watch.fd(), 0);
    const int lock = held ? ::open(home.other.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    // Emptied first, the directory is watched again before it goes.
    fs::remove(home.state);
    fs::remove(home.other);
    EXPECT_TRUE(watch.changed()) << "the file removed";
    fs::remove(home.scripts);
    EXPECT_TRUE(watch.changed()) << "the directory removed";
    EXPECT_EQ(watch.trouble(), "");
    write_in_place(home.dir.path() + "/unrelated", "0\n");
    EXPECT_FALSE(watch.changed()) << "another file in the home written";
    // The file may be written before the directory is watched again.
    fs::create_directory(home.scripts);
    EXPECT_TRUE(watch.changed()) << "the directory made again";
    replace(home.state, "0\n");
    EXPECT_TRUE(watch.changed()) << "the file written in the new directory";
    write_in_place(home.other, "0\n");
    EXPECT_FALSE(watch.changed()) << "another file in the new directory written";
    if (lock >= 0) {
      ::close(lock);
    }
  }
}

TEST(ChangeWatch, WaitsForEachMissingDirectoryOnTheWay) {
  const TempDir top;
  // "a" is a file at first, where a directory belongs.
  top.write("a", "");
  const std::string state = top.path() + "/a/b/playstate";
  ChangeWatch watch(state);
  ASSERT_GE(watch.fd(), 0);
  EXPECT_EQ(watch.trouble(), "");
  fs::remove(top.path() + "/a");
  EXPECT_TRUE(watch.changed()) << "the file in the way removed";
  fs::create_directory(top.path() + "/a");
  EXPECT_TRUE(watch.changed()) << "a made";
  top.write("a/other", "");
  EXPECT_FALSE(watch.changed()) << "a file beside the missing directory";
  fs::create_directory(top.path() + "/a/b");
  EXPECT_TRUE(watch.changed()) << "a/b made";
  top.write("a/b/playstate", "1\n");
  EXPECT_TRUE(watch.changed()) << "the file written";
  EXPECT_EQ(watch.trouble(), "");
}

}  // namespace
