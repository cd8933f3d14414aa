#ifndef PLAYSTATE_SYNC_STATE_HPP
#define PLAYSTATE_SYNC_STATE_HPP

#include <cstdint>
#include <functional>
#include <string>

// What sync_state did.
enum class SyncOutcome {
  kKept,      // the file already held the value, or a callback said no
  kWritten,   // the file was replaced
  kNotAFile,  // the path names something else, a FIFO or a directory
  kFailed,    // the directory or the file could not be written
};

// Makes the state file at `path` (a home directory and kStateSuffix) hold
// `wanted`, 0 or 1, as the toggle writes it: makes its directory if missing
// (never the home above it) and follows links to the file they name. When
// the file, read with getfile, does not hold `wanted`, calls `player_agrees`
// (outside any lock); then, holding the toggle's lock on that file's
// directory, calls `still_wanted`, reads the file again and, unless it now
// holds `wanted`, replaces it with synced_state's content. Either callback's
// no keeps the file. A path that exists as anything but a regular file is
// neither read nor replaced. SIGTERM, SIGINT and SIGHUP wait while the file
// is replaced, so that an ending sync leaves no temporary file. On kNotAFile
// and kFailed, sets `error` to one line naming the path and the reason.
SyncOutcome sync_state(const std::string& path, int32_t wanted, const std::function<bool()>& player_agrees,
                       const std::function<bool()>& still_wanted, std::string& error);

#endif  // PLAYSTATE_SYNC_STATE_HPP
