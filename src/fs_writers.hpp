#ifndef PLAYSTATE_FS_WRITERS_HPP
#define PLAYSTATE_FS_WRITERS_HPP

#include <string>

// Returns the directory part of `path`: everything before its last slash,
// "/" for a name right under the root, "." for a bare name.
std::string directory_of(const std::string& path);

// Writes all of `bytes` to `fd`, across short writes and interruptions.
// Returns false, with errno set, if a write fails or makes no progress (EIO).
bool write_all(int fd, const std::string& bytes);

// Returns the path that `path` names once every symbolic link in its last
// component is followed, so that writing there keeps the links. A path that
// does not exist, or a link that points at nothing yet, gives that path as
// it stands. Returns "" and sets `error` to a one-line reason if a link
// cannot be read, or after 40 links, the kernel's own limit.
std::string resolve_links(std::string path, std::string& error);

// Returns `path` as a message names it: followed by " (a link to TARGET)"
// when `target`, what resolve_links gave for it, is another file.
std::string path_and_target(const std::string& path, const std::string& target);

// Replaces the file at `path` with `bytes` atomically: writes a temporary
// file in the same directory, syncs it, then renames it over `path`, so a
// reader sees the old content or the new, never an empty or partial file.
// An existing file keeps its permission bits; a new one gets 0666 less the
// umask. Returns true on success. On failure returns false, sets `error` to
// the system's reason, removes the temporary file and leaves `path` as it
// was.
bool replace_file(const std::string& path, const std::string& bytes, std::string& error);

// Makes the directory that holds `path` if it is missing, with one mkdir and
// never the directories above it. Returns true if it exists afterwards. On
// failure returns false and sets `error` to one line naming the directory
// and the reason.
bool make_directory_of(const std::string& path, std::string& error);

// Holds an exclusive flock on a directory while it lives, so that writers of
// the state file take turns. A directory that cannot be opened goes
// unlocked: what is wrong with it shows on the write.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

#endif  // PLAYSTATE_FS_WRITERS_HPP
