#include "standard_fds.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include "fs_writers.hpp"
#include "support/file_io.hpp"
#include "support/temp_dir.hpp"

namespace {

// What descriptor `fd` is now: "kept" (still on the file `kept` names),
// "null for reading" or "null for writing", "closed", or "other".
std::string descriptor_text(int fd, const struct stat& kept, const struct stat& null) {
  struct stat status = {};
  if (::fstat(fd, &status) != 0) {
    return "closed";
  }
  if (status.st_dev == kept.st_dev && status.st_ino == kept.st_ino) {
    return "kept";
  }
  if (status.st_rdev != null.st_rdev || !S_ISCHR(status.st_mode)) {
    return "other";
  }
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  return mode == O_RDONLY ? "null for reading" : mode == O_WRONLY ? "null for writing" : "null for both";
}

// In a child, so that the test's own descriptors stay: puts a scratch file
// on each standard descriptor, closes those `closed` names, makes the call
// and returns what each descriptor is then, "0: ...; 1: ...; 2: ...".
std::string after_closing(const std::array<bool, 3>& closed) {
  TempDir dir;
  const std::string kept_path = dir.write("kept", "");
  std::array<int, 2> report{};
  if (::pipe(report.data()) != 0) {
    return "no pipe";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const int kept = ::open(kept_path.c_str(), O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
      closed[static_cast<std::size_t>(fd)] ? ::close(fd) : ::dup2(kept, fd);
    }
    ::close(kept);
    std::string error;
    std::string text = open_standard_descriptors(error) ? "" : "failed: " + error + "; ";
    struct stat kept_status = {};
    struct stat null_status = {};
    ::stat(kept_path.c_str(), &kept_status);
    ::stat("/dev/null", &null_status);
    for (int fd = 0; fd < 3; ++fd) {
      text +=
          std::to_string(fd) + ": " + descriptor_text(fd, kept_status, null_status) + (fd < 2 ? "; " : "");
    }
    ::_exit(write_all(report[1], text) ? 0 : 1);
  }
  ::close(report[1]);
  std::string text = read_all(report[0]);
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(OpenStandardDescriptors, OpensDevNullOnEachClosedOneAndKeepsTheOpenOnes) {
  const struct {
    std::array<bool, 3> closed;
    const char* after;
  } rows[] = {
      {{false, false, false}, "0: kept; 1: kept; 2: kept"},
      {{true, false, false}, "0: null for reading; 1: kept; 2: kept"},
      {{false, true, false}, "0: kept; 1: null for writing; 2: kept"},
      {{false, false, true}, "0: kept; 1: kept; 2: null for writing"},
      // A gap below an open descriptor, and every one closed.
      {{true, false, true}, "0: null for reading; 1: kept; 2: null for writing"},
      {{true, true, true}, "0: null for reading; 1: null for writing; 2: null for writing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("closed: ") + (row.closed[0] ? "0 " : "") + (row.closed[1] ? "1 " : "") +
                 (row.closed[2] ? "2" : ""));
    EXPECT_EQ(after_closing(row.closed), row.after);
  }
}

}  // namespace
