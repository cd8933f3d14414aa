/*
 * Builds small scenes on the real file system and compares what find_state_file makes of them with
 * a table. Each row runs as its own test in a fresh scratch directory: its prepare function lays
 * out files, links or special files, the call resolves the state path, and the kind, the paths and
 * the error text are checked. Rows write paths relative to that directory, so under and with_dir
 * put its real name in before the comparison. A separate test checks the wording for file types
 * without touching the disk.
 */
#include "state_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "support/temp_dir.hpp"

namespace {

// The modes carry permission bits too, so the text must depend on the file type alone. S_IFLNK has
// no name of its own and gets the general wording.
TEST(FileKindText, NamesEachKindThatIsNoRegularFile) {
  const struct {
    mode_t mode;
    const char* text;
  } kinds[] = {{S_IFIFO | 0644, "a FIFO"},
               {S_IFDIR | 0755, "a directory"},
               {S_IFCHR | 0666, "a character device"},
               {S_IFBLK | 0660, "a block device"},
               {S_IFSOCK | 0777, "a socket"},
               {S_IFLNK | 0777, "not a regular file"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.text);
    EXPECT_EQ(file_kind_text(kind.mode), kind.text);
  }
}

// Makes a socket file at `path`; the socket itself is closed at once, and
// its file stays.
void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the terminating zero, which the copy below includes:
  // with a 108-byte sun_path, as on Linux, the longest path that passes has 107 characters.
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  ::close(fd);
}

// A scene under a scratch directory D: `prepare` makes it, `path` is the
// state path under D; `file` (under D, or absolute) and `error` (D written
// as "{dir}") are what find_state_file gives.
struct TargetCase {
  const char* what;
  // A plain function pointer, so a row can name scripts itself or give a lambda that captures
  // nothing.
  void (*prepare)(const TempDir& dir);
  const char* path;
  StateFileKind kind;
  const char* file;
  const char* error;
};

// Names each case in test output, so test names stay the same between builds.
void PrintTo(const TargetCase& target_case, std::ostream* os) { *os << target_case.what; }

// An empty name stays empty and an absolute one stays as it is: "/dev/null" is unchanged, while
// "scripts/playstate" becomes D/scripts/playstate. Emptiness is tested first because front() on an
// empty string is undefined.
std::string under(const std::string& dir, const std::string& name) {
  return name.empty() || name.front() == '/' ? name : dir + "/" + name;
}

std::string with_dir(const std::string& dir, std::string text) {
  const std::string mark = "{dir}";
  // The search goes on after the inserted text, so a directory name that itself held the mark
  // could not keep the loop running forever.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + dir.size())) {
    text.replace(at, mark.size(), dir);
  }
  return text;
}

void scripts(const TempDir& dir) { ::mkdir((dir.path() + "/scripts").c_str(), 0755); }
void scripts_and_elsewhere(const TempDir& dir) {
  scripts(dir);
  ::mkdir((dir.path() + "/elsewhere").c_str(), 0755);
}
// symlink stores the target unchanged, and a relative one is read from the link's own directory,
// here D/scripts. That directory must exist first, so rows call scripts before this.
void link_state_to(const TempDir& dir, const char* target) {
  ASSERT_EQ(::symlink(target, (dir.path() + "/scripts/playstate").c_str()), 0) << std::strerror(errno);
}

class FindStateFile : public testing::TestWithParam<TargetCase> {};

TEST_P(FindStateFile, MakesTheDirectoryFollowsLinksAndRefusesWhatIsNoRegularFile) {
  const TargetCase& row = GetParam();
  TempDir dir;
  row.prepare(dir);
  std::string error;
  const StateTarget target = find_state_file(under(dir.path(), row.path), error);
  EXPECT_EQ(target.kind, row.kind);
  // The result keeps the path that was asked for, whatever the outcome and wherever links led.
  EXPECT_EQ(target.path, under(dir.path(), row.path));
  if (row.kind != StateFileKind::kFailed) {
    EXPECT_EQ(target.file, under(dir.path(), row.file));
    struct stat status = {};
    // In "missing_directory_made" prepare makes nothing, so there the directory can only come from
    // find_state_file.
    EXPECT_TRUE(::stat((dir.path() + "/scripts").c_str(), &status) == 0 && S_ISDIR(status.st_mode));
  }
  EXPECT_EQ(error, with_dir(dir.path(), row.error));
}

INSTANTIATE_TEST_SUITE_P(
    , FindStateFile,
    testing::Values(
        TargetCase{"regular_file",
                   [](const TempDir& d) {
                     scripts(d);
                     d.write("scripts/playstate", "1\n");
                   },
                   "scripts/playstate", StateFileKind::kUsable, "scripts/playstate", ""},
        TargetCase{"missing_file", scripts, "scripts/playstate", StateFileKind::kUsable, "scripts/playstate",
                   ""},
        TargetCase{"missing_directory_made", [](const TempDir&) {}, "scripts/playstate",
                   StateFileKind::kUsable, "scripts/playstate", ""},
        TargetCase{"link_followed_to_its_file",
                   [](const TempDir& d) {
                     scripts_and_elsewhere(d);
                     d.write("elsewhere/state", "1\n");
                     // The expected file is the link's directory joined to the target as written,
                     // so the ".." stays in "scripts/../elsewhere/state".
                     link_state_to(d, "../elsewhere/state");
                   },
                   "scripts/playstate", StateFileKind::kUsable, "scripts/../elsewhere/state", ""},
        TargetCase{"link_to_a_missing_file",
                   [](const TempDir& d) {
                     scripts_and_elsewhere(d);
                     // Nothing makes elsewhere/new: a link whose target is missing still counts as
                     // usable.
                     link_state_to(d, "../elsewhere/new");
                   },
                   "scripts/playstate", StateFileKind::kUsable, "scripts/../elsewhere/new", ""},
        TargetCase{"fifo",
                   [](const TempDir& d) {
                     scripts(d);
                     ::mkfifo((d.path() + "/scripts/playstate").c_str(), 0644);
                   },
                   "scripts/playstate", StateFileKind::kNotAFile, "scripts/playstate",
                   "{dir}/scripts/playstate is a FIFO, not a regular file; it is left alone"},
        TargetCase{"directory",
                   [](const TempDir& d) {
                     scripts(d);
                     ::mkdir((d.path() + "/scripts/playstate").c_str(), 0755);
                   },
                   "scripts/playstate", StateFileKind::kNotAFile, "scripts/playstate",
                   "{dir}/scripts/playstate is a directory, not a regular file; it is left alone"},
        TargetCase{"socket",
                   [](const TempDir& d) {
                     scripts(d);
                     make_socket(d.path() + "/scripts/playstate");
                   },
                   "scripts/playstate", StateFileKind::kNotAFile, "scripts/playstate",
                   "{dir}/scripts/playstate is a socket, not a regular file; it is left alone"},
        TargetCase{
            "link_to_a_character_device",
            [](const TempDir& d) {
              scripts(d);
              // An absolute target replaces the whole path, and the error then names both the link
              // and where it leads.
              link_state_to(d, "/dev/null");
            },
            "scripts/playstate", StateFileKind::kNotAFile, "/dev/null",
            "{dir}/scripts/playstate (a link to /dev/null) is a character device, not a regular file; it is "
            "left alone"},
        TargetCase{"directory_that_cannot_be_made", [](const TempDir&) {}, "missing/scripts/playstate",
                   StateFileKind::kFailed, "",
                   "cannot create the directory {dir}/missing/scripts: No such file or directory"},
        TargetCase{"link_to_itself",
                   [](const TempDir& d) {
                     scripts(d);
                     // Read from D/scripts, this target is the link itself, so following it never
                     // ends and the system's error for a link loop is expected.
                     link_state_to(d, "playstate");
                   },
                   "scripts/playstate", StateFileKind::kFailed, "",
                   "cannot follow the links to {dir}/scripts/playstate: Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<TargetCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
