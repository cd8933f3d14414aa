#include "sync_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// A home whose ~/.scripts holds the sync's lock, and a second sync's hold on
// a lock file, which lasts while this lives.
struct Home {
  TempDir top;
  std::string home = top.path() + "/home";
  std::string scripts = home + "/.scripts";
  std::string lock = scripts + "/.playstate-sync.lock";
  int other = -1;

  Home() { fs::create_directories(scripts); }
  ~Home() {
    if (other >= 0) {
      ::close(other);
    }
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  // Takes the lock at `path` as a second sync would; true if it got it.
  bool take_as_another(const std::string& path) {
    other = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
  }
};

// True while some open file holds the lock at `path`: a lock of our own on
// it would have to wait.
bool locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// What is done to the home once the lock is taken, and what keep then does:
// its result, its error (none once kTaken; "{top}" stands for the scratch
// directory) and whether the lock at the path is held afterwards.
struct KeepCase {
  const char* what;
  std::function<void(Home&)> act;
  LockResult kept;
  const char* error;
  bool held;
};
void PrintTo(const KeepCase& row, std::ostream* os) { *os << row.what; }

class SyncLockKeep : public testing::TestWithParam<KeepCase> {};

TEST_P(SyncLockKeep, TakesTheLockAgainOnceItsDirectoryHasLeftThePath) {
  Home home;
  SyncLock lock(home.lock);
  std::string error;
  ASSERT_EQ(lock.take(error), LockResult::kTaken) << error;
  GetParam().act(home);
  EXPECT_EQ(lock.keep(error), GetParam().kept);
  std::string expected = GetParam().error;
  if (const std::size_t at = expected.find("{top}"); at != std::string::npos) {
    expected.replace(at, 5, home.top.path());
  }
  EXPECT_EQ(GetParam().kept == LockResult::kTaken ? "" : error, expected);
  if (home.other >= 0) {
    ::close(home.other);
    home.other = -1;
  }
  EXPECT_EQ(locked(home.lock), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    , SyncLockKeep,
    testing::Values(KeepCase{"nothing_done", [](Home&) {}, LockResult::kTaken, "", true},
                    KeepCase{"the_directory_removed", [](Home& h) { fs::remove_all(h.scripts); },
                             LockResult::kTaken, "", true},
                    KeepCase{"the_directory_made_again_by_a_toggle",
                             [](Home& h) {
                               fs::remove_all(h.scripts);
                               fs::create_directory(h.scripts);
                             },
                             LockResult::kTaken, "", true},
                    KeepCase{"the_directory_moved_away",
                             [](Home& h) { fs::rename(h.scripts, h.home + "/old"); }, LockResult::kTaken, "",
                             true},
                    KeepCase{"the_directory_removed_and_another_sync_locking_first",
                             [](Home& h) {
                               fs::remove_all(h.scripts);
                               fs::create_directory(h.scripts);
                               ASSERT_TRUE(h.take_as_another(h.lock));
                             },
                             LockResult::kHeld,
                             "another playstate-sync is running for this account (it holds "
                             "{top}/home/.scripts/.playstate-sync.lock)",
                             false},
                    KeepCase{"the_home_removed", [](Home& h) { fs::remove_all(h.home); }, LockResult::kFailed,
                             "cannot create the directory {top}/home/.scripts: No such file or directory",
                             false}),
    [](const testing::TestParamInfo<KeepCase>& row) { return std::string(row.param.what); });

// `rm -r` removes the files first, the directory last: a lock file made again
// in between would keep the directory from going.
TEST(SyncLock, LeavesALockFileRemovedFromItsDirectoryAloneAndTakesTheLockOnceTheDirectoryHasGone) {
  Home home;
  SyncLock lock(home.lock);
  std::string error;
  ASSERT_EQ(lock.take(error), LockResult::kTaken) << error;
  fs::remove(home.lock);
  EXPECT_EQ(lock.keep(error), LockResult::kTaken) << error;
  EXPECT_TRUE(fs::is_empty(home.scripts));
  fs::remove(home.scripts);
  EXPECT_EQ(lock.keep(error), LockResult::kTaken) << error;
  EXPECT_TRUE(locked(home.lock));
}

// The lock in the directory moved away is let go once the new one is held.
TEST(SyncLock, LetsTheLockInADirectoryMovedAwayGo) {
  Home home;
  SyncLock lock(home.lock);
  std::string error;
  ASSERT_EQ(lock.take(error), LockResult::kTaken) << error;
  fs::rename(home.scripts, home.home + "/old");
  ASSERT_EQ(lock.keep(error), LockResult::kTaken) << error;
  EXPECT_FALSE(locked(home.home + "/old/.playstate-sync.lock"));
}

}  // namespace
