#ifndef PLAYSTATE_STATE_FILE_HPP
#define PLAYSTATE_STATE_FILE_HPP

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "fs_writers.hpp"

// What find_state_file found where the state file's links lead.
enum class StateFileKind : std::uint8_t {
  kUsable,    // a regular file, or nothing yet: it may be read and replaced
  kNotAFile,  // a FIFO, a directory, a device or a socket: never opened
  kFailed,    // its directory could not be made, or a link not followed
};

// The state file as its writers address it.
struct StateTarget {
  StateFileKind kind = StateFileKind::kFailed;
  std::string path;  // as given, for messages
  std::string file;  // the file read and replaced, once links are followed
};

// Returns what `mode`, a stat mode of anything but a regular file, is in
// words: "a FIFO", "a directory", "a character device", "a block device",
// "a socket", or "not a regular file" for any other kind.
std::string file_kind_text(mode_t mode);

// Finds the state file at `path` (a home directory and kStateSuffix) for
// writing: makes its directory if missing (never the home above it) and
// follows links to the file they name, as resolve_links does. A regular file
// or a missing one is kUsable. Anything else is kNotAFile, with `error` set
// to "PATH (a link to FILE) is KIND, not a regular file; it is left alone".
// On kFailed, `error` names the directory or the link and the reason.
StateTarget find_state_file(const std::string& path, std::string& error);

// The state file under the writers' lock, an flock on its directory, held
// while this lives: the toggle and the sync take turns through it, so that
// no update is lost between a read and the replacement.
class LockedStateFile {
 public:
  // Waits for the lock on the directory of `target`, a kUsable target.
  explicit LockedStateFile(StateTarget target);

  // Returns the file's first token now, as getfile reads it.
  std::string token() const;

  // Replaces the file with `content` as replace_file does (atomically,
  // keeping its mode), with SIGTERM, SIGINT and SIGHUP held until it is
  // done, so that an ending writer leaves no temporary file. Returns false
  // and sets `error` to "cannot write PATH (a link to FILE): REASON".
  bool replace(const std::string& content, std::string& error) const;

 private:
  StateTarget target_;
  DirectoryLock lock_;
};

#endif  // PLAYSTATE_STATE_FILE_HPP
